import { greeting } from "../_shared/greeting.ts";
import { cors } from "../_shared/cors.ts";

Deno.serve(() => Response.json({ greeting, cors }));
