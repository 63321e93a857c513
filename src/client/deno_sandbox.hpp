#pragma once

// How the extraction script runs under Deno: with the narrowest permissions
// that it works with, from a private directory, and with none of the user's
// configuration or secrets in reach. Code that a local attacker plants near
// the script (a deno.json import map, a package.json, a deno.lock, a
// node_modules folder) is never read, and the script can read neither the
// tool's key (SUPABASE_API_KEY) nor files of the working directory.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/error.hpp"
#include "platform/http/content_decoder.hpp"
#include "platform/process/process.hpp"

namespace zolvi::client {

// Bounds on one extraction: a registry that never answers, or a child that
// writes without end, must not hold the tool forever nor fill its memory.
struct ExtractionLimits {
  std::chrono::milliseconds time = std::chrono::minutes(10);
  std::size_t maxOutput = platform::http::kMaxBodySize;  // the bound on response bodies
  std::size_t maxErrorTail = std::size_t{64} << 10;      // kept of standard error, its end
};

// Deno's cache folder as Deno finds it in `environment` on Linux: DENO_DIR,
// else $XDG_CACHE_HOME/deno, else <home>/.cache/deno (empty values count as
// unset; relative ones are taken from the working directory), with symbolic
// links on its way resolved as Deno resolves them. The child is
// given it as DENO_DIR, so that it reads exactly the folder that it may read.
platform::Result<std::string> denoCacheFolder(const platform::Environment& environment);

// The child's variables: only those of `environment` that Deno itself needs
// to reach the package registry (search path, home, temporary directory,
// locale, colours, registry, its token, certificates, proxies), DENO_DIR set
// to `cacheFolder`, and DENO_NO_PACKAGE_JSON=1.
std::vector<std::string> extractionEnvironment(const platform::Environment& environment,
                                               const std::string& cacheFolder);

// "deno run" without configuration, lock file or node_modules, allowed to
// read the cache folder and the few variables that the parser package asks
// for, running `script`.
std::vector<std::string> extractionArguments(const std::string& cacheFolder,
                                             const std::string& script);

// Writes `script` into a new private directory below the temporary directory
// of `environment` and runs it with the arguments, variables and limits above,
// the private directory as its working directory and `bundle` on standard
// input; the directory is removed on every way out, a SIGINT or SIGTERM
// included (which also ends the child and the tool, with status 1). Errors
// only when it cannot be set up or started; how it ended is the outcome's.
platform::Result<platform::process::Outcome> runUnderDeno(std::string_view script,
                                                          std::string bundle,
                                                          const platform::Environment& environment,
                                                          const ExtractionLimits& limits);

}  // namespace zolvi::client
