import { h } from "./h.ts";

export const badge = (text) => <em>{text}</em>;
