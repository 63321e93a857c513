// Writes eszip archives with the parser package's own build(), a writer that
// nobody on this project wrote, for the tests that compare the native reader
// with the extraction script on them.
//
//   deno run --no-config --no-lock --node-modules-dir=none --allow-read --allow-env
//     build_archives.ts <roots> [<roots>...]
//
// Each argument is one archive: its roots, absolute paths one a line.
// Standard output holds, per argument in order, the archive's length as a
// big-endian u32 and its bytes. Any failure ends the run with
// status 1 and the reason on standard error.

import { build } from "npm:@deno/eszip@0.106.0";
import { pathToFileURL } from "node:url";

async function writeAll(bytes: Uint8Array): Promise<void> {
  let written = 0;
  while (written < bytes.length) {
    written += await Deno.stdout.write(bytes.subarray(written));
  }
}

async function main(): Promise<void> {
  for (const argument of Deno.args) {
    const roots = argument.split("\n").map((path) => pathToFileURL(path).href);
    const archive = await build(roots);
    const length = new Uint8Array(4);
    new DataView(length.buffer).setUint32(0, archive.length);
    await writeAll(length);
    await writeAll(archive);
  }
}

try {
  await main();
} catch (error) {
  console.error("Fatal error:", error);
  Deno.exit(1);
}
