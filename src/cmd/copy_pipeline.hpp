#pragma once

// The batch copy behind `migrate` and `sync`: fix the list of slugs, download
// every function from the source, deploy every downloaded function to the
// target instance, then sum up. The two commands differ only in their source
// side and some of their words, which they hand in as data.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/perform.hpp"
#include "model/deploy_metadata.hpp"
#include "model/downloaded_file.hpp"
#include "model/file_item.hpp"
#include "model/function_slugs.hpp"
#include "platform/error.hpp"
#include "platform/http/client.hpp"

namespace zolvi {

// One downloaded function, as the download phase hands it to the deploy phase,
// with the settings it is deployed with.
struct downloadedFunction {
  std::string slug;
  std::vector<model::FileItem> files;
  std::string name;  // empty: the slug
  bool verifyJwt = true;
  std::string sourceEntrypoint{};  // as the source's list names it; empty: none
};

// Where the two commands' words differ. The `{}` of the two source lines takes
// the source's name (a project reference or a URL).
struct CopyTexts {
  std::string_view start;
  std::string_view sourceAtStart;
  std::string_view listHeading;    // step 1, all mode
  std::string_view singleHeading;  // step 1, single mode
  std::string_view downloadHeading;
  std::string_view completed;
  std::string_view partiallyCompleted;
  std::string_view detailsHeading;
  std::string_view sourceAtEnd;
  bool tipOnUnauthorizedList = false;
  // A failed download is one line "Download failed: <error>" (and a refused
  // answer's body after it), unless the source names its failures: then a
  // refused answer has its status on its line and a bundle that did not
  // extract a line of its own.
  bool namesDownloadFailures = false;
};

// The files of one function, or why it could not be downloaded: a refused
// answer (kind kStatus, its status and body), a bundle that did not extract
// (kExtract), or any other failure. The pipeline words the lines.
using FetchedFunction = platform::Result<std::vector<model::DownloadedFile>>;

// The source side: its name, the list request, how its list reads (each
// function's slug with its display name and JWT setting), and the download of
// one function.
struct CopySource {
  std::string name;
  std::function<platform::Result<client::Response>()> list;
  std::function<platform::Result<std::vector<model::FunctionEntry>>(std::string_view body)> slugsOf;
  std::function<FetchedFunction(const std::string& slug)> fetch;
};

// The deploy of one function: its slug, the metadata it is deployed with and
// its files, which the call takes over. Any status is a normal result; the
// pipeline judges it.
using DeployFunction = std::function<platform::Result<client::Response>(
    const std::string& slug, const model::DeployMetadata& metadata,
    std::vector<model::FileItem> files)>;

// The target side: its name (the URL as typed) and the deploy of one function.
struct CopyTarget {
  std::string name;
  DeployFunction deploy;
};

// The self-hosted instance at `url`, written to with its key through `http`:
// the target of both commands.
CopyTarget targetInstance(const platform::http::Transport& http, std::string url, std::string key);

// What the command line asks for. The mode is the value of --all alone;
// --name counts in single mode only.
struct CopyRequest {
  bool all = false;
  std::string slug;
  std::string name;
};

// The two ends of a copy.
struct CopyEnds {
  CopySource source;
  CopyTarget target;
};

// Runs the three steps and the summary, printing to `out`, which the
// command has masked with the run's keys, token and URLs (MaskedOutput).
// Returns the exit status: 1 when step 1 failed, nothing could be downloaded
// or any function failed.
int runCopy(const CopyTexts& texts, const CopyEnds& ends, const CopyRequest& request,
            std::ostream& out);

}  // namespace zolvi
