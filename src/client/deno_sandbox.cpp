#include "client/deno_sandbox.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "platform/fs/temp_file.hpp"
#include "platform/path/path.hpp"
#include "platform/process/interrupt_cleanup.hpp"

namespace zolvi::client {
namespace {

using platform::wrapError;

// What Deno reads itself to fetch the parser package on a first run; none
// of them is a setting of this tool. NODE_EXTRA_CA_CERTS is the extra
// certificate bundle that Deno honours as Node does (behind a proxy that
// inspects TLS it is the only way to the registry).
constexpr std::array<std::string_view, 17> kPassedVariables = {
    // clang-format off
    "PATH", "HOME", "TMPDIR", "LANG", "LC_ALL", "NO_COLOR",
    "NPM_CONFIG_REGISTRY", "DENO_AUTH_TOKENS",
    "DENO_CERT", "DENO_TLS_CA_STORE", "NODE_EXTRA_CA_CERTS",
    "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy", "no_proxy",
    // clang-format on
};

#ifdef _WIN32
// What Deno needs of Windows itself: its system folder, the account's profile
// and local data (where its cache is), the temporary folder and the program
// extensions.
constexpr std::array<std::string_view, 6> kWindowsVariables = {
    "SystemRoot", "USERPROFILE", "LOCALAPPDATA", "TEMP", "TMP", "PATHEXT"};
#endif

// The variables that the pinned parser package reads (found by running it
// with none allowed); without them it stops before parsing.
constexpr std::string_view kPackageVariables =
    "_ISEXE_TEST_PLATFORM_,NODE_V8_COVERAGE,UNDICI_NO_FG,JEST_WORKER_ID";

constexpr std::string_view kFolderPrefix = "zolvi-eszip-";
constexpr std::string_view kScriptName = "parse-eszip.ts";

std::optional<std::string> nonEmpty(const platform::Environment& environment,
                                    std::string_view name) {
  auto value = environment.get(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::unexpected<platform::Error> startFailure(const platform::Error& cause) {
  platform::Error error = wrapError("failed to execute eszip parsing", cause);
  error.message.append("\nStderr: ");
  return std::unexpected(std::move(error));
}

}  // namespace

platform::Result<std::string> denoCacheFolder(const platform::Environment& environment) {
  std::string folder;
  if (const auto denoDir = nonEmpty(environment, "DENO_DIR")) {
    folder = environment.resolve(*denoDir);
#ifdef _WIN32
  } else if (const auto localData = nonEmpty(environment, "LOCALAPPDATA")) {
    folder = environment.resolve(*localData) + "\\deno";  // where Deno for Windows keeps it
#endif
  } else if (const auto cacheHome = nonEmpty(environment, "XDG_CACHE_HOME")) {
    folder = environment.resolve(*cacheHome) + "/deno";
  } else if (const auto home = environment.homeDirectory()) {
    folder = *home + "/.cache/deno";
  } else {
    return platform::fail("failed to find Deno's cache folder: neither DENO_DIR nor HOME is set");
  }
  // Deno follows symbolic links in the folder's path before it checks a
  // read against the allowed path, so the allowed path has them resolved.
  std::error_code unresolved;
  if (auto resolved =
          std::filesystem::weakly_canonical(platform::path::fromUtf8(folder), unresolved);
      !unresolved) {
    folder = platform::path::utf8(resolved.u8string());
  }
  // Deno's permission lists are comma-separated, with no way to escape one.
  if (folder.find(',') != std::string::npos) {
    return platform::fail("failed to find Deno's cache folder: its path " + folder +
                          " holds a comma, which Deno cannot be given as a readable path");
  }
  return folder;
}

std::vector<std::string> extractionEnvironment(const platform::Environment& environment,
                                               const std::string& cacheFolder) {
  std::vector<std::string> entries;
  for (const std::string_view name : kPassedVariables) {
    if (const auto value = environment.get(name)) {
      entries.push_back(std::string(name).append("=").append(*value));
    }
  }
#ifdef _WIN32
  for (const std::string_view name : kWindowsVariables) {
    if (const auto value = environment.get(name)) {
      entries.push_back(std::string(name).append("=").append(*value));
    }
  }
#endif
  entries.push_back("DENO_DIR=" + cacheFolder);
  entries.emplace_back("DENO_NO_PACKAGE_JSON=1");
  return entries;
}

std::vector<std::string> extractionArguments(const std::string& cacheFolder,
                                             const std::string& script) {
  return {"deno",
          "run",
          "--no-config",
          "--no-lock",
          "--node-modules-dir=none",
          "--allow-env=" + std::string(kPackageVariables),
          "--allow-read=" + cacheFolder,
          script};
}

platform::Result<platform::process::Outcome> runUnderDeno(std::string_view script,
                                                          std::string bundle,
                                                          const platform::Environment& environment,
                                                          const ExtractionLimits& limits) {
  const std::string cacheFolder = PLATFORM_TRY(denoCacheFolder(environment));
  auto folder = platform::fs::TempDirectory::create(environment.tempDirectory(), kFolderPrefix);
  if (!folder) {
    return std::unexpected(wrapError("failed to create temporary script file", folder.error()));
  }
  const std::string scriptPath = folder->path() + "/" + std::string(kScriptName);
  // From here on an interrupt leaves nothing behind; the script goes before
  // its folder, in the reverse order of their making.
  const platform::process::InterruptCleanup cleanup({scriptPath, folder->path()});
  auto file = platform::fs::TempFile::create(folder->path(), kScriptName);
  if (!file) {
    return std::unexpected(wrapError("failed to create temporary script file", file.error()));
  }
  if (auto written = file->write(script); !written) {
    return std::unexpected(wrapError("failed to write script content", written.error()));
  }
  file->close();  // Deno reads it by name

  platform::process::Options options;
  options.environment = extractionEnvironment(environment, cacheFolder);
  options.workingDirectory = folder->path();
  options.searchPath = environment.searchPath();
  options.input = std::move(bundle);
  options.timeLimit = limits.time;
  options.maxOutput = limits.maxOutput;
  options.maxErrorTail = limits.maxErrorTail;
  // The bundle's memory goes as soon as Deno has read it, before its answer arrives.
  auto outcome =
      platform::process::run(extractionArguments(cacheFolder, scriptPath), std::move(options));
  if (!outcome) return startFailure(outcome.error());
  return outcome;
}

}  // namespace zolvi::client
