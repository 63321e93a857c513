#pragma once

#include <string>
#include <vector>

#include "client/deno_sandbox.hpp"
#include "model/downloaded_file.hpp"
#include "platform/environment.hpp"
#include "platform/error.hpp"
#include "platform/http/client.hpp"

namespace zolvi::client {

// GET of one function's bundle; the transfer compression is undone here and
// the bundle turned back into source files by the extraction script, which
// runs under Deno (`deno` looked up on the search path of `environment`).
struct DownloadClient {
  std::string APIKey;
  std::string URL;  // the bundle URL of one function
  platform::http::Client HTTPClient;
  // Where the Deno run comes from: the variables it may see (deno_sandbox.hpp),
  // the search path that finds `deno`, and the temporary directory that holds
  // the script's private folder.
  platform::Environment environment;
  ExtractionLimits limits;

  // The files of the bundle at URL, in the order the script lists them. The
  // request offers "br, gzip" itself, so the HTTP layer hands the body over
  // as sent; exactly "br" or "gzip" is decoded, anything else goes to the
  // script as it came. `slug` only documents the call: URL names the
  // function already.
  platform::Result<std::vector<model::DownloadedFile>> Download(const std::string& slug) const;

  // Runs the extraction script over a whole bundle under Deno's sandbox
  // (runUnderDeno) with the bundle on standard input; its standard output is
  // one JSON array of files. A run past `limits` is ended and fails with the
  // limit named; of standard error only the last `limits.maxErrorTail` bytes
  // are shown. The bundle is moved into the child's input, never copied.
  platform::Result<std::vector<model::DownloadedFile>> parseEszip(std::string bundle) const;
};

DownloadClient NewDownloadClient(std::string apiKey, std::string url,
                                 platform::Environment environment);

// Bundle extraction for a caller that has no DownloadClient.
platform::Result<std::vector<model::DownloadedFile>> ParseESZIP(
    std::string bundle, const platform::Environment& environment);

}  // namespace zolvi::client
