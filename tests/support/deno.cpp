/*
 * Connects tests with the Deno executable whose path, like the cache directory, is fixed at build
 * time. It builds the variables Deno needs and either hands them to a test as options for running
 * the built binary, or runs a script in-process through the client's own sandbox code. In-process
 * runs report their outcome as a RunResult, including failures to get started.
 */
#include "support/deno.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "client/deno_sandbox.hpp"
#include "client/extraction_script.hpp"

namespace testsupport {

std::string denoBinary() { return ZOLVI_DENO; }

std::string denoCacheDir() { return ZOLVI_DENO_DIR; }

std::string denoProblem() {
  if (::access(ZOLVI_DENO, X_OK) == 0) return "";
  return std::string("Deno is missing: ") + ZOLVI_DENO +
         " is not an executable (run `make deps` to install it)";
}

std::vector<std::string> denoEnvironment() {
  const std::string directory = std::filesystem::path(ZOLVI_DENO).parent_path().string();
  const char* path = std::getenv("PATH");
  // When PATH is unset, no colon is added: an empty entry after it would stand for the current
  // directory.
  std::vector<std::string> entries{
      "PATH=" + directory + (path ? std::string(":").append(path) : ""),
      "DENO_DIR=" + denoCacheDir()};
  // The machine's own certificates, for a first fetch of the parser package.
  for (const char* name : {"NODE_EXTRA_CA_CERTS", "DENO_CERT", "DENO_TLS_CA_STORE"}) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  return entries;
}

RunOptions denoRunOptions(const std::string& url, const std::string& key, const std::string& tmp,
                          const std::string& cwd) {
  RunOptions options{denoEnvironment(), cwd, ""};
  options.env.push_back("SUPABASE_API_URL=" + url);
  options.env.push_back("SUPABASE_API_KEY=" + key);
  options.env.push_back("TMPDIR=" + tmp);
  return options;
}

RunResult runScriptUnderDeno(std::string_view script, std::string_view bundle,
                             const std::vector<std::string>& env, const std::string& cwd) {
  // -1 lies outside the 0 to 255 of a normal exit, so a run that did not start can be told from a
  // script that failed.
  if (auto problem = denoProblem(); !problem.empty()) return RunResult{-1, "", problem};
  const platform::Environment environment(
      env, cwd.empty() ? std::filesystem::current_path().string() : cwd);
  auto outcome = zolvi::client::runUnderDeno(script, std::string(bundle), environment,
                                             zolvi::client::ExtractionLimits{});
  if (!outcome) return RunResult{-1, "", outcome.error().message};
  return RunResult{outcome->exitCode, std::move(outcome->out), std::move(outcome->err)};
}

RunResult runExtractionScript(std::string_view bundle) {
  return runScriptUnderDeno(zolvi::client::extractionScript(), bundle, denoEnvironment(), "");
}

}  // namespace testsupport
