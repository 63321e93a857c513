/*
 * Runs scripts under the installed deno as child processes and folds the ways a run can end into
 * one RunResult. Control goes through runDenoScript: it checks the executable, creates the cache
 * directory, puts together arguments and environment, and hands them to platform::process::run.
 * Exit code -1 marks a run that never started or was cut off; otherwise the code is the child's
 * own.
 */
#include "support/deno.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/process/process.hpp"

namespace testsupport {
namespace {

// Bounds of a test's Deno run: far above what a test writes or needs.
constexpr std::size_t kMaxOutput = std::size_t{64} << 20;
constexpr std::size_t kMaxErrorTail = std::size_t{64} << 10;

// What went wrong with a run that did not end by itself.
std::string unfinished(const platform::process::Outcome& outcome, const DenoScriptRun& run) {
  // The signal text is the fallback, so it stays last: the caller comes here only when one of the
  // three conditions holds.
  if (outcome.timedOut) {
    return "deno ran past its " + std::to_string(run.timeLimit.count()) + " ms: " + outcome.err;
  }
  if (outcome.outputTooLarge) return "deno wrote more than its output bound: " + outcome.err;
  return "deno was ended by " + platform::process::signalName(outcome.signal) + ": " + outcome.err;
}

}  // namespace

std::string denoBinary() { return ZOLVI_DENO; }

std::string denoCacheDir() { return ZOLVI_DENO_DIR; }

std::string denoProblem() {
  std::error_code error;
  // With the error_code overload a path that cannot be examined does not throw; the status
  // returned then is no regular file.
  const auto status = std::filesystem::status(ZOLVI_DENO, error);
  const bool executable =
      std::filesystem::is_regular_file(status) &&
      (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
  if (executable) return "";
  return std::string("Deno is missing: ") + ZOLVI_DENO +
         " is not an executable (run `make deps` to install it)";
}

std::vector<std::string> denoEnvironment() {
  const std::string directory = std::filesystem::path(ZOLVI_DENO).parent_path().string();
  const char* path = std::getenv("PATH");
  // With PATH unset no colon is added, since a trailing one would put the working directory on the
  // search path.
  std::vector<std::string> entries{
      "PATH=" + directory + (path ? std::string(":").append(path) : ""),
      "DENO_DIR=" + denoCacheDir()};
  // The machine's own certificates and proxies, for a first fetch of the
  // parser package.
  for (const char* name : {"NODE_EXTRA_CA_CERTS", "DENO_CERT", "DENO_TLS_CA_STORE", "HTTPS_PROXY",
                           "https_proxy", "NO_PROXY", "no_proxy", "NPM_CONFIG_REGISTRY"}) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  return entries;
}

RunResult runDenoScript(const DenoScriptRun& run) {
  if (auto problem = denoProblem(); !problem.empty()) return RunResult{-1, "", problem};
  std::error_code error;
  std::filesystem::create_directories(denoCacheDir(), error);
  if (error) return RunResult{-1, "", "cannot create " + denoCacheDir() + ": " + error.message()};

  std::vector<std::string> argv{
      denoBinary(), "run", "--no-config", "--no-lock", "--node-modules-dir=none", "--no-prompt"};
  argv.insert(argv.end(), run.flags.begin(), run.flags.end());
  // Deno takes what stands before the script as its own options and passes the rest to the script,
  // so this order is fixed.
  argv.push_back(run.script);
  argv.insert(argv.end(), run.args.begin(), run.args.end());

  platform::process::Options options;
  options.environment = denoEnvironment();
  // The environment must be assigned before this insert. These three settings apply to script runs
  // alone and are not part of denoEnvironment().
  options.environment->insert(options.environment->end(),
                              {"DENO_NO_PACKAGE_JSON=1", "DENO_NO_UPDATE_CHECK=1", "NO_COLOR=1"});
  options.workingDirectory = denoCacheDir();
  options.input = run.input;
  options.timeLimit = run.timeLimit;
  options.maxOutput = kMaxOutput;
  options.maxErrorTail = kMaxErrorTail;
  auto outcome = platform::process::run(argv, std::move(options));
  if (!outcome) return RunResult{-1, "", outcome.error().message};
  if (outcome->timedOut || outcome->outputTooLarge || outcome->signal != 0) {
    // unfinished() reads the flags, the signal and the error text but not `out`, so the output can
    // be moved away first.
    return RunResult{-1, std::move(outcome->out), unfinished(*outcome, run)};
  }
  return RunResult{outcome->exitCode, std::move(outcome->out), std::move(outcome->err)};
}

RunResult runExtractionScript(std::string_view bundle) {
  return runDenoScript(DenoScriptRun{ZOLVI_EXTRACTION_SCRIPT,
                                     {"--allow-env", "--allow-read=" + denoCacheDir()},
                                     {},
                                     std::string(bundle)});
}

}  // namespace testsupport
