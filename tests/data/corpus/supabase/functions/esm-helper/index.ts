import { shout } from "./lib/shout.mjs";
import { twice } from "./lib/twice.mts";
import config from "./config.json" with { type: "json" };

Deno.serve(() => Response.json({ text: twice(shout(config.word)) }));
