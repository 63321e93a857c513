// hello-world: greets the name sent as JSON ({"name": "Ada"}) or in the query
// string (?name=Ada), and the world when neither is given.
import { corsHeaders, preflight } from "../_shared/cors.ts";

async function nameFrom(req: Request): Promise<string> {
  const fromQuery = new URL(req.url).searchParams.get("name");
  if (fromQuery) return fromQuery;
  if (req.headers.get("content-type")?.includes("application/json")) {
    const body = await req.json().catch(() => ({}));
    if (typeof body?.name === "string" && body.name !== "") return body.name;
  }
  return "world";
}

Deno.serve(async (req: Request) => {
  const early = preflight(req);
  if (early) return early;

  const message = `Hello, ${await nameFrom(req)}!`;
  return new Response(JSON.stringify({ message }), {
    headers: { ...corsHeaders, "Content-Type": "application/json" },
  });
});
