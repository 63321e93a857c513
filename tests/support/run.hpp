#pragma once

// Runs the built binaries as separate processes, the way a user does.

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=VALUE" entries added or overriding
  std::string cwd;               // empty: the test's own
  std::string input;             // standard input
};

// build/zolvi with the caller's environment less every SUPABASE_* variable and
// proxy setting, so that a developer's shell cannot change the outcome.
//
// The Windows build runs the same tests: ZOLVI_TEST_BINARY names its program
// instead, and ZOLVI_TEST_LAUNCHER the program that starts it (tests/support/wine-run.sh); see
// testsWindowsBuild() and windows_expectations.hpp.
RunResult runZolvi(const std::vector<std::string>& args, const RunOptions& options = {});
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
std::string zolviBinary();
// Whether the programs under test are those of the Windows build.
bool testsWindowsBuild();

// A search path of the system's own folders ("/usr/bin:/bin"), for runs that
// show that nothing needs Deno: a `deno` in one of them fails the test. (The
// launcher of the Windows build, a shell script, needs them; wine puts a
// search path of its own in place of it.)
std::string searchPathWithoutDeno();

}  // namespace testsupport
