// The tool's side of bundle extraction: the embedded script goes to a
// temporary file, Deno runs it with the bundle on standard input, and its
// standard output is read back as the list of files.

#include <cstring>
#include <string>

#include "client/download.hpp"
#include "client/extraction_script.hpp"
#include "platform/fs/temp_file.hpp"
#include "platform/process/process.hpp"
#include "platform/text/ascii.hpp"

namespace zolvi::client {
namespace {

using platform::wrapError;
using Files = std::vector<model::DownloadedFile>;

constexpr std::string_view kScriptPattern = "parse-eszip-*.ts";

// How the end of a child that did not succeed reads: "exit status 1", or
// "signal: killed" for one that a signal ended.
std::string endOf(const platform::process::Outcome& outcome) {
  if (outcome.signal != 0) {
    return "signal: " + platform::text::toLower(::strsignal(outcome.signal));
  }
  return "exit status " + std::to_string(outcome.exitCode);
}

std::unexpected<platform::Error> executionFailure(const platform::Error& cause,
                                                  std::string_view stderrText) {
  platform::Error error = wrapError("failed to execute eszip parsing", cause);
  error.message.append("\nStderr: ").append(stderrText);
  return std::unexpected(std::move(error));
}

}  // namespace

platform::Result<Files> DownloadClient::parseEszip(std::string bundle) const {
  auto script = platform::fs::TempFile::create(environment.tempDirectory(), kScriptPattern);
  if (!script) {
    return std::unexpected(wrapError("failed to create temporary script file", script.error()));
  }
  if (auto written = script->write(extractionScript()); !written) {
    return std::unexpected(wrapError("failed to write script content", written.error()));
  }
  script->close();  // Deno reads it by name

  platform::process::Options options;
  options.environment = environment.entries();
  options.workingDirectory = environment.workingDirectory();
  options.searchPath = environment.searchPath();
  options.input = std::move(bundle);
  // The bundle's memory goes as soon as Deno has read it, before its answer arrives.
  auto outcome = platform::process::run(
      {"deno", "run", "--allow-env", "--allow-read", script->path()}, std::move(options));

  if (!outcome) return executionFailure(outcome.error(), "");
  if (outcome->exitCode != 0) {
    return executionFailure(platform::Error{endOf(*outcome)}, outcome->err);
  }
  auto files = model::decodeDownloadedFiles(outcome->out);
  if (!files) {
    platform::Error error = wrapError("failed to parse JSON output", files.error());
    error.message.append("\nOutput: ").append(outcome->out);
    return std::unexpected(std::move(error));
  }
  return files;
}

platform::Result<Files> ParseESZIP(std::string bundle, const platform::Environment& environment) {
  const DownloadClient client{{}, {}, platform::http::Client(), environment};
  return client.parseEszip(std::move(bundle));
}

}  // namespace zolvi::client
