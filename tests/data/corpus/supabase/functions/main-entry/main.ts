import { helper } from "./lib/index.ts";

Deno.serve(() => new Response(`main ${helper()}`));
