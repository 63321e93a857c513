import { add } from "./add.wasm";

Deno.serve(() => Response.json({ sum: add(2, 40) }));
