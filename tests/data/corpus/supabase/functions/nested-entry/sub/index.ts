import { word } from "./word.ts";

export default {
  fetch: () => new Response(`nested ${word}`),
};
