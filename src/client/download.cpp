#include "client/download.hpp"

#include <fmt/format.h>

#include "client/perform.hpp"
#include "platform/http/content_decoder.hpp"

namespace zolvi::client {
namespace {

using platform::wrapError;
using Files = std::vector<model::DownloadedFile>;

// A refused answer, shown as far as it was read: the body moves into the
// error, which the caller shows after the message.
std::unexpected<platform::Error> statusFailure(int status, std::string body) {
  return std::unexpected(platform::Error{fmt::format("download failed (status code: {})", status),
                                         platform::ErrorKind::kStatus, status, std::move(body)});
}

// The bundle with its Content-Encoding undone: an undecodable first gzip
// header means no decoder could be opened; every other fault, the bound on
// the decoded size included, is one of reading the stream.
platform::Result<std::string> decodeBundle(std::string_view coding, std::string body,
                                           std::size_t maxSize) {
  auto decoded = platform::http::decodeBody(coding, std::move(body), maxSize);
  if (decoded) return std::move(*decoded);
  const bool opened = decoded.error().kind != platform::ErrorKind::kOpen;
  return std::unexpected(
      wrapError(opened ? "failed to read response data" : "failed to create gzip decompressor",
                std::move(decoded.error())));
}

}  // namespace

DownloadClient NewDownloadClient(const platform::http::Transport& http,
                                 const BundleExtractor& extractor, std::string apiKey,
                                 std::string url) {
  return DownloadClient{std::move(apiKey), std::move(url), http, extractor};
}

platform::Result<Files> DownloadClient::Download() const {
  auto request = PLATFORM_TRY(newRequest("GET", URL, "failed to create download request"));
  request.setHeader("apiKey", APIKey);
  request.setHeader("Accept-Encoding", "br, gzip");

  auto response = HTTPClient.send(request);
  if (!response) {
    platform::Error& failure = response.error();
    if (failure.kind != platform::ErrorKind::kRead) {
      return std::unexpected(wrapError("download request failed", std::move(failure)));
    }
    // The answer to a failed download is shown as far as it was read.
    if (failure.status != 200) return statusFailure(failure.status, std::move(failure.body));
    return std::unexpected(wrapError("failed to read response data", std::move(failure)));
  }
  // Shown as it came, whatever its coding: the status tells the story.
  if (response->status != 200) return statusFailure(response->status, std::move(response->body));

  auto bundle = PLATFORM_TRY(decodeBundle(response->header("Content-Encoding"),
                                          std::move(response->body), HTTPClient.maxBodySize()));
  return ParseESZIP(std::move(bundle), Extractor, "failed to parse eszip");
}

}  // namespace zolvi::client
