import { cors as project } from "../_shared/cors.ts";
import { cors as own } from "./_shared/cors.ts";

Deno.serve(() => Response.json({ project, own }));
