#include "client/download.hpp"

#include <fmt/format.h>

#include "platform/http/content_decoder.hpp"

namespace zolvi::client {
namespace {

using platform::wrapError;
using Files = std::vector<model::DownloadedFile>;

std::unexpected<platform::Error> statusFailure(int status, std::string_view body) {
  return platform::fail(fmt::format("download failed (status code: {}): {}", status, body));
}

// The bundle with its Content-Encoding undone: an undecodable first gzip
// header means no decoder could be opened; every other fault, the bound on
// the decoded size included, is one of reading the stream.
platform::Result<std::string> decodeBundle(std::string_view coding, std::string body,
                                           std::size_t maxSize) {
  auto decoded = platform::http::decodeBody(coding, std::move(body), maxSize);
  if (decoded) return std::move(*decoded);
  const auto& failure = decoded.error();
  if (failure.stage == platform::http::DecodeFailure::Stage::kOpen) {
    return std::unexpected(wrapError("failed to create gzip decompressor", failure.error));
  }
  return std::unexpected(wrapError("failed to read response data", failure.error));
}

}  // namespace

DownloadClient NewDownloadClient(const platform::http::Transport& http,
                                 const BundleExtractor& extractor, std::string apiKey,
                                 std::string url) {
  return DownloadClient{std::move(apiKey), std::move(url), http, extractor};
}

platform::Result<Files> DownloadClient::Download() const {
  auto request = platform::http::Request::create("GET", URL);
  if (!request) {
    return std::unexpected(wrapError("failed to create download request", request.error()));
  }
  request->setHeader("apiKey", APIKey);
  request->setHeader("Accept-Encoding", "br, gzip");

  auto response = HTTPClient.send(*request);
  if (!response) {
    const auto& failure = response.error();
    if (failure.stage == platform::http::Failure::Stage::kSend) {
      return std::unexpected(wrapError("download request failed", failure.error));
    }
    // The answer to a failed download is shown as far as it was read.
    if (failure.status != 200) return statusFailure(failure.status, failure.body);
    return std::unexpected(wrapError("failed to read response data", failure.error));
  }
  // Shown as it came, whatever its coding: the status tells the story.
  if (response->status != 200) return statusFailure(response->status, response->body);

  auto bundle = decodeBundle(response->header("Content-Encoding"), std::move(response->body),
                             HTTPClient.maxBodySize());
  if (!bundle) return std::unexpected(bundle.error());
  auto files = Extractor.extract(std::move(*bundle));
  if (!files) return std::unexpected(wrapError("failed to parse eszip", files.error()));
  return files;
}

}  // namespace zolvi::client
