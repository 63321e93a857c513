// The bundle extraction script that zolvi used to run under Deno to turn an
// eszip bundle back into source files, kept unchanged in behaviour as the
// oracle of the native reader: the tests give it the same archives as the
// reader and compare the answers.
//
// It runs as
//   deno run --no-config --no-lock --node-modules-dir=none
//     --allow-env --allow-read=<Deno's cache> <file>
// with the bundle on standard input. On success standard output holds one
// JSON array of {"name", "content"} objects on one line; on failure standard
// error ends with a "Fatal error:" line and the exit status is 1.

import { Parser } from "npm:@deno/eszip@0.106.0";

const VERSION_SPECIFIER = "---SUPABASE-ESZIP-VERSION-ESZIP---";

// Specifiers that never name a source file of the function: internal modules
// (the version module among them), npm packages, static and virtual files,
// and remote imports.
const DROPPED_PREFIXES = ["---", "npm:", "static:", "vfs:", "https:", "jsr:"];

interface ExtractedFile {
  name: string;
  content: string;
}

interface RecordedFile {
  name: string;
  source: string;
}

// A damaged archive makes the parser's WebAssembly panic: the panic surfaces
// as an uncaught error of the runtime while the parser's promise never
// settles. The handlers below turn such failures into a rejection of the
// parser call in progress, so the usual diagnostic lines follow, and make
// sure the script never waits forever.
let failPendingCall: ((reason: unknown) => void) | undefined;
let finished = false;

function fatal(error: unknown): never {
  console.error("Fatal error:", error);
  Deno.exit(1);
}

function onRuntimeFailure(reason: unknown): void {
  const fail = failPendingCall;
  failPendingCall = undefined;
  if (fail) {
    fail(reason);
  } else {
    fatal(reason);
  }
}

// Waits for a parser call, or for the runtime failure that ends it.
function settled<T>(call: Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    failPendingCall = reject;
    call.then(resolve, reject).finally(() => {
      if (failPendingCall === reject) failPendingCall = undefined;
    });
  });
}

function installFailureHandlers(): void {
  globalThis.addEventListener("error", (event: ErrorEvent) => {
    event.preventDefault();
    onRuntimeFailure(event.error ?? event.message);
  });
  globalThis.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    event.preventDefault();
    onRuntimeFailure(event.reason);
  });
  // Nothing is left to run, yet no result was written: a parser promise that
  // will never settle.
  globalThis.addEventListener("beforeunload", (event: Event) => {
    if (finished) return;
    event.preventDefault();
    onRuntimeFailure(new Error("the eszip parser stopped without an answer"));
  });
}

let parserInstance: Parser | null = null;

async function getParser(): Promise<Parser> {
  if (!parserInstance) {
    try {
      parserInstance = await settled(Parser.createInstance());
    } catch (error) {
      console.error("Failed to create parser instance:", error);
      parserInstance = null;
      throw error;
    }
  }
  if (!parserInstance) {
    throw new Error("Failed to initialize parser");
  }
  return parserInstance;
}

// The path of an absolute URL, percent-encoded as URLs are. A text that is
// no URL is named by its last path piece.
function url2path(text: string): string {
  try {
    return new URL(text).pathname;
  } catch {
    console.error("Failed to parse URL:", text);
    const pieces = text.split("/").filter((piece) => piece.length > 0);
    if (pieces.length === 0) {
      throw new Error(`no file name in "${text}"`);
    }
    return pieces[pieces.length - 1];
  }
}

// Bundles of version 2 and up hold paths without a scheme.
function fileName(specifier: string, isVersion2: boolean): string {
  const url = isVersion2 && !specifier.startsWith("file://") ? `file://${specifier}` : specifier;
  return url2path(url);
}

async function extractEszip(
  parser: Parser,
  specifiers: string[],
  isVersion2: boolean,
): Promise<RecordedFile[]> {
  const kept = specifiers.filter(
    (specifier) => !DROPPED_PREFIXES.some((prefix) => specifier.startsWith(prefix)),
  );
  const files: RecordedFile[] = [];
  for (const specifier of kept) {
    try {
      const source = await settled(parser.getModuleSource(specifier));
      files.push({ name: fileName(specifier, isVersion2), source });
    } catch (error) {
      console.error("Error processing specifier:", specifier, error);
    }
  }
  return files;
}

async function readVersion(parser: Parser): Promise<number> {
  const source = await settled(parser.getModuleSource(VERSION_SPECIFIER));
  const version = parseInt(source);
  return Number.isNaN(version) ? 0 : version;
}

async function parseEszip(bytes: Uint8Array): Promise<ExtractedFile[]> {
  try {
    const parser = await getParser();
    let specifiers: string[];
    try {
      specifiers = await settled(parser.parseBytes(bytes));
    } catch (error) {
      console.error("Error parsing bytes:", error);
      parserInstance = null;
      throw error;
    }
    try {
      await settled(parser.load());
    } catch (error) {
      console.error("Error loading parser:", error);
      parserInstance = null;
      throw error;
    }
    const version = await readVersion(parser);
    const recorded = await extractEszip(parser, specifiers, version >= 2);
    const files: ExtractedFile[] = [];
    for (const { name, source } of recorded) {
      const file = new File([source], name);
      files.push({ name, content: await file.text() });
    }
    return files;
  } catch (error) {
    console.error("Error in parseEszip:", error);
    throw error;
  }
}

async function readStdin(): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  let total = 0;
  for await (const chunk of Deno.stdin.readable) {
    chunks.push(chunk);
    total += chunk.length;
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return bytes;
}

async function main(): Promise<void> {
  installFailureHandlers();
  try {
    const bytes = await readStdin();
    const files = await parseEszip(bytes);
    console.log(JSON.stringify(files));
    finished = true;
  } catch (error) {
    fatal(error);
  }
}

if (import.meta.main) {
  main();
}
