import { h } from "./_templates/h.ts";

export function page(heading: string, mark: string): string {
  return (<main>{heading}{mark}</main>) as unknown as string;
}
