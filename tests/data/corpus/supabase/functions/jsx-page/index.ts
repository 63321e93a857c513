import { page } from "./handler.tsx";
import { title } from "./_templates/title.tsx";
import { badge } from "./_templates/badge.jsx";

Deno.serve(() => new Response(page(title("Ada"), badge("new"))));
