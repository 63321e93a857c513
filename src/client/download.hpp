#pragma once

#include <string>
#include <vector>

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
  // What the Deno run sees: its variables, working directory and search
  // path, and the temporary directory that holds the script file.
  platform::Environment environment;

  // The files of the bundle at URL, in the order the script lists them. The
  // request offers "br, gzip" itself, so the HTTP layer hands the body over
  // as sent; exactly "br" or "gzip" is decoded, anything else goes to the
  // script as it came. `slug` only documents the call: URL names the
  // function already.
  platform::Result<std::vector<model::DownloadedFile>> Download(const std::string& slug) const;

  // Runs the extraction script over a whole bundle: the script is written to
  // a new <tmp>/parse-eszip-<digits>.ts (removed again on every way out) and
  // run as "deno run --allow-env --allow-read <file>" with the bundle on
  // standard input; its standard output is one JSON array of files. The
  // bundle is moved into the child's input, never copied.
  platform::Result<std::vector<model::DownloadedFile>> parseEszip(std::string bundle) const;
};

DownloadClient NewDownloadClient(std::string apiKey, std::string url,
                                 platform::Environment environment);

// Bundle extraction for a caller that has no DownloadClient.
platform::Result<std::vector<model::DownloadedFile>> ParseESZIP(
    std::string bundle, const platform::Environment& environment);

}  // namespace zolvi::client
