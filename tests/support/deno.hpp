#pragma once

// Deno for the tests that run the bundle extraction script: the copy that
// scripts/install-deps.sh puts under .deps, and one cache directory (DENO_DIR)
// under the build directory shared by every test, so the parser package is
// fetched from npm once per build tree.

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
// "NAME=VALUE" entries: PATH with deno's directory in front (the tool looks
// `deno` up on PATH), DENO_DIR and the certificate settings of the machine
// when set. Added to RunOptions::env for the built binary, or as the whole
// environment of an in-process run: Deno needs no other variable.
std::vector<std::string> denoEnvironment();
// Options for a run of the built binary with Deno: denoEnvironment(), the
// instance commands' settings SUPABASE_API_URL=`url` and SUPABASE_API_KEY=`key`,
// TMPDIR=`tmp` (where the tool writes its script file, so a test can see it
// gone afterwards) and `cwd` as the working directory.
RunOptions denoRunOptions(const std::string& url, const std::string& key, const std::string& tmp,
                          const std::string& cwd);

// Runs `script` the way the tool runs its extraction script (the sandbox of
// client/deno_sandbox.hpp) for a run with the variables `env` in the working
// directory `cwd` (empty: the test's own), with `bundle` on standard input.
// When deno is missing: exit code -1 and denoProblem() as the error text; the
// same status when the run cannot be set up, with the reason.
RunResult runScriptUnderDeno(std::string_view script, std::string_view bundle,
                             const std::vector<std::string>& env, const std::string& cwd);
// The tool's embedded extraction script, run that way with denoEnvironment().
RunResult runExtractionScript(std::string_view bundle);

}  // namespace testsupport
