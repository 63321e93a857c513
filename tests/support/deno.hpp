#pragma once

// Deno for the tests that run scripts under the real Deno (the parser
// package's extraction script, the instance's functions): the copy that
// scripts/install-deps.sh puts under .deps, and one cache directory (DENO_DIR)
// under the build directory shared by every test, so the parser package is
// fetched from npm once per build tree.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/run.hpp"

namespace testsupport {

// Full path of the deno executable.
std::string denoBinary();
// The DENO_DIR of every test run by this build.
std::string denoCacheDir();
// Empty when deno can be run; otherwise what is missing and how to get it.
// Tests that need Deno fail with it: CI installs Deno, so its absence is a
// fault, not a reason to skip.
std::string denoProblem();
// "NAME=VALUE" entries: PATH with deno's directory in front, DENO_DIR and the
// certificate settings of the machine when set. Added to RunOptions::env for
// the built binary, or as the whole environment of a Deno run: Deno needs no
// other variable.
std::vector<std::string> denoEnvironment();

// One `deno run` of a script file.
struct DenoScriptRun {
  std::string script;              // path of the script
  std::vector<std::string> flags;  // permissions, between `run`'s own flags and the script
  std::vector<std::string> args;   // after the script
  std::string input;               // standard input
  // Long enough for a first run that fetches the parser package from npm.
  std::chrono::milliseconds timeLimit = std::chrono::seconds(90);
};

// Runs `run` with denoEnvironment() alone, without configuration, lock file,
// package.json or node_modules, from the cache directory. When deno is
// missing: exit code -1 and denoProblem() as the error text; the same status
// when it cannot be started or runs past its time limit, with the reason.
RunResult runDenoScript(const DenoScriptRun& run);

// The extraction script that the tool used to run (tests/oracle/parse_eszip.ts),
// run the same way with `bundle` on standard input, allowed to read the cache
// directory and the variables it asks for: status 0 and one JSON array of
// {"name", "content"} on standard output, or status 1 and a "Fatal error:"
// line on standard error.
RunResult runExtractionScript(std::string_view bundle);

}  // namespace testsupport
