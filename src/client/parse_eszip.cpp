// The tool's side of bundle extraction: the embedded script runs under Deno
// in its sandbox (deno_sandbox.hpp) with the bundle on standard input, and its
// standard output is read back as the list of files.

#include <string>

#include "client/deno_sandbox.hpp"
#include "client/download.hpp"
#include "client/extraction_script.hpp"
#include "client/extractor.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/byte_size.hpp"

namespace zolvi::client {
namespace {

using platform::withKind;
using platform::wrapError;
using Files = std::vector<model::DownloadedFile>;

// How the end of a child that did not succeed reads: "exit status 1", or
// "signal: killed" for one that a signal ended.
std::string endOf(const platform::process::Outcome& outcome) {
  if (outcome.signal != 0) {
    return "signal: " + platform::text::toLower(platform::process::signalName(outcome.signal));
  }
  return "exit status " + std::to_string(outcome.exitCode);
}

// "10 minutes", "1 second", "250 ms": a limit as a person would say it.
std::string spoken(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  auto unit = [](long long n, const char* name) {
    return std::to_string(n) + " " + name + (n == 1 ? "" : "s");
  };
  if (count > 0 && count % 60'000 == 0) return unit(count / 60'000, "minute");
  if (count > 0 && count % 1000 == 0) return unit(count / 1000, "second");
  return std::to_string(count) + " ms";
}

// Why a run that started did not give an answer to read, or nothing.
std::optional<std::string> whyItFailed(const platform::process::Outcome& outcome,
                                       const ExtractionLimits& limits) {
  if (outcome.timedOut) {
    return "Deno did not finish within the limit of " + spoken(limits.time) + " and was ended";
  }
  if (outcome.outputTooLarge) {
    return "Deno wrote more than the limit of " + platform::text::byteSize(limits.maxOutput) +
           " to standard output and was ended";
  }
  if (outcome.exitCode != 0 || outcome.signal != 0) return endOf(outcome);
  return std::nullopt;
}

std::unexpected<platform::Error> executionFailure(const std::string& cause,
                                                  const platform::process::Outcome& outcome,
                                                  const ExtractionLimits& limits) {
  platform::Error error = wrapError("failed to execute eszip parsing", platform::Error{cause});
  error.message.append("\nStderr: ");
  if (outcome.errorCut) {
    error.message.append("(cut: only its last ")
        .append(platform::text::byteSize(limits.maxErrorTail))
        .append(" follow)\n");
  }
  error.message.append(outcome.err);
  return std::unexpected(std::move(error));
}

}  // namespace

DenoExtractor::DenoExtractor(platform::Environment environment, ExtractionLimits limits)
    : environment_(std::move(environment)), limits_(limits) {}

platform::Result<Files> DenoExtractor::extract(std::string bundle) const {
  const platform::process::Outcome outcome =
      PLATFORM_TRY(runUnderDeno(extractionScript(), std::move(bundle), environment_, limits_));
  if (const auto failure = whyItFailed(outcome, limits_)) {
    return executionFailure(*failure, outcome, limits_);
  }
  auto files = model::decodeDownloadedFiles(outcome.out);
  if (!files) {
    platform::Error error = wrapError("failed to parse JSON output", files.error());
    error.message.append("\nOutput: ");
    // An answer may be as large as the output bound; what is shown of it is
    // held to the size of the error tail.
    const std::string_view shown = outcome.out;
    if (shown.size() > limits_.maxErrorTail) {
      error.message.append("(cut: only its first ")
          .append(platform::text::byteSize(limits_.maxErrorTail))
          .append(" follow)\n")
          .append(shown.substr(0, limits_.maxErrorTail));
    } else {
      error.message.append(shown);
    }
    return std::unexpected(std::move(error));
  }
  return files;
}

platform::Result<Files> ParseESZIP(std::string bundle, const BundleExtractor& extractor,
                                   std::string_view context) {
  auto files = extractor.extract(std::move(bundle));
  if (files) return files;
  platform::Error failure = std::move(files.error());
  if (!context.empty()) failure = wrapError(context, std::move(failure));
  return std::unexpected(withKind(platform::ErrorKind::kExtract, std::move(failure)));
}

}  // namespace zolvi::client
