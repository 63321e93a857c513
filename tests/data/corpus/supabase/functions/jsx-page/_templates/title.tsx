import { h } from "./h.ts";

export const title = (name: string): string => (<h1>{name}</h1>) as unknown as string;
