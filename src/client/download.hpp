#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/extractor.hpp"
#include "model/downloaded_file.hpp"
#include "platform/error.hpp"
#include "platform/http/client.hpp"

namespace zolvi::client {

// GET of one function's bundle; the transfer compression is undone here and
// the bundle turned back into source files by the extractor.
struct DownloadClient {
  std::string APIKey;
  std::string URL;  // the bundle URL of one function
  const platform::http::Transport& HTTPClient;
  const BundleExtractor& Extractor;

  // The files of the bundle at URL, in the order the extractor lists them.
  // The request offers "br, gzip" itself and has the HTTP layer decode the
  // body of a 200 answer as it arrives: exactly "br" or "gzip" is decoded (to
  // at most the transport's body bound), anything else goes to the extractor
  // as it came.
  // An answer other than 200 fails with kind kStatus, its status and its body
  // as far as it arrived ("download failed (status code: 404)", the body to
  // be shown after it); a bundle that does not extract with kind kExtract.
  platform::Result<std::vector<model::DownloadedFile>> Download() const;
};

DownloadClient NewDownloadClient(const platform::http::Transport& http,
                                 const BundleExtractor& extractor, std::string apiKey,
                                 std::string url);

// Bundle extraction for a caller that has no DownloadClient: a failure is of
// kind kExtract, in `context` when one is given.
platform::Result<std::vector<model::DownloadedFile>> ParseESZIP(std::string bundle,
                                                                const BundleExtractor& extractor,
                                                                std::string_view context = {});

}  // namespace zolvi::client
