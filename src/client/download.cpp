#include "client/download.hpp"

#include <fmt/format.h>

#include "client/perform.hpp"

namespace zolvi::client {
namespace {

using platform::wrapError;
using Files = std::vector<model::DownloadedFile>;

// A refused answer, shown as far as it was read: the body moves into the
// error, which the caller shows after the message.
platform::Error statusFailure(int status, std::string body) {
  return platform::Error{fmt::format("download failed (status code: {})", status),
                         platform::ErrorKind::kStatus, status, std::move(body)};
}

// A download that brought no whole bundle. A bundle whose first gzip header
// does not decode means no decoder could be opened; every other fault of its
// decoding, the bound on the decoded size included, is one of reading the
// stream, as is a body that broke off. The answer to a refused download is
// shown as far as it was read.
platform::Error downloadFailure(platform::Error failure) {
  switch (failure.kind) {
    case platform::ErrorKind::kOpen:
    case platform::ErrorKind::kDecode:
      // The bundle as far as it decoded is of no use to anyone: it goes now.
      failure.body = {};
      return wrapError(failure.kind == platform::ErrorKind::kOpen
                           ? "failed to create gzip decompressor"
                           : "failed to read response data",
                       std::move(failure));
    case platform::ErrorKind::kRead:
      if (failure.status != 200) return statusFailure(failure.status, std::move(failure.body));
      return wrapError("failed to read response data", std::move(failure));
    default:
      return wrapError("download request failed", std::move(failure));
  }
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
  // The bundle is decoded as it arrives, never held coded and decoded at once.
  request.setDecodesOkBodyOnArrival(true);

  auto response = HTTPClient.send(request);
  if (!response) return std::unexpected(downloadFailure(std::move(response.error())));
  // Shown as it came, whatever its coding: the status tells the story.
  if (response->status != 200) {
    return std::unexpected(statusFailure(response->status, std::move(response->body)));
  }
  // Decoded already, or in a coding that is not undone: either way the bundle
  // goes to extraction as it is.
  return ParseESZIP(std::move(response->body), Extractor, "failed to parse eszip");
}

}  // namespace zolvi::client
