/*
 * Runs a program to its end through the platform's process runner and returns its exit code and
 * output. runZolvi() takes the binary and an optional launcher from environment variables and
 * passes the command to runProgram(), which gives the child a filtered environment plus the
 * caller's own entries. The variables are looked up anew on each call.
 */
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/environment.hpp"
#include "platform/process/process.hpp"

namespace testsupport {
namespace {

// "SUPABASE_" has no "=" and so drops a whole family of variables; the others match one name each.
// Only inherited entries are tested, so a test can still set any of them itself.
bool isIsolated(std::string_view entry) {
  static constexpr std::string_view kDropped[] = {
      "SUPABASE_",    "http_proxy=", "https_proxy=", "HTTP_PROXY=",
      "HTTPS_PROXY=", "ALL_PROXY=",  "all_proxy="};
  return std::any_of(std::begin(kDropped), std::end(kDropped),
                     [&](std::string_view prefix) { return entry.starts_with(prefix); });
}

std::string nameOf(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  const auto current = platform::Environment::current();
  for (std::string entry : current.entries()) {
    if (isIsolated(entry)) continue;
    // An inherited entry gives way to an override of the same name instead of standing beside it:
    // with HOME=/root inherited and HOME=/tmp/x given, only the latter is passed on. With both
    // present, it would be up to the child which one counts.
    const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                        [&](const auto& o) { return nameOf(o) == nameOf(entry); });
    if (!overridden) env.push_back(std::move(entry));
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The variable's value, or `fallback` when it is unset or empty.
std::string setting(const char* name, const std::string& fallback) {
  const auto value = platform::Environment::current().get(name);
  return value && !value->empty() ? *value : fallback;
}

// `binary` and its arguments, behind the launcher when one is set.
std::vector<std::string> launched(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (const std::string launcher = setting("ZOLVI_TEST_LAUNCHER", ""); !launcher.empty()) {
    argv.push_back(launcher);
  }
  argv.push_back(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

std::string zolviBinary() { return setting("ZOLVI_TEST_BINARY", ZOLVI_BINARY); }

// The Windows build's own tests run the tool in-process; the Linux build's
// end-to-end tests meet zolvi.exe behind its launcher.
bool testsWindowsBuild() {
#ifdef _WIN32
  return true;
#else
  return !setting("ZOLVI_TEST_LAUNCHER", "").empty();
#endif
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  platform::process::Options processOptions;
  processOptions.environment = environmentWith(options.env);
  processOptions.workingDirectory = options.cwd;
  processOptions.input = options.input;
  auto outcome = platform::process::run(argv, std::move(processOptions));
  // A program that could not be run shows as exit code -1, with the reason where its standard
  // error would be.
  if (!outcome) return RunResult{-1, "", outcome.error().message};
  return RunResult{outcome->exitCode, std::move(outcome->out), std::move(outcome->err)};
}

RunResult runZolvi(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(launched(zolviBinary(), args), options);
}

std::string searchPathWithoutDeno() {
  for (const char* folder : {"/usr/bin", "/bin"}) {
    if (std::filesystem::exists(std::filesystem::path(folder) / "deno")) {
      // Marks the test as failed but does not end it; the path is returned all the same.
      ADD_FAILURE() << folder << " holds a deno: the run could use it";
    }
  }
  return "/usr/bin:/bin";
}

}  // namespace testsupport
