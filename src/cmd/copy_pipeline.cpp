#include "cmd/copy_pipeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/deploy.hpp"
#include "client/endpoints.hpp"
#include "model/deploy_metadata.hpp"
#include "model/downloaded_file_name.hpp"
#include "platform/cli/command.hpp"
#include "platform/text/visible_controls.hpp"
#include "platform/url/url_path.hpp"
#include "utils/entrypoint.hpp"

namespace zolvi {
namespace {

using platform::cli::kExitFailure;
using platform::cli::kExitSuccess;

// The working state of one run.
struct Progress {
  // Filled once before the downloads and not changed afterwards; its size is the total in the
  // summary.
  std::vector<model::FunctionEntry> functions;
  // Holds only functions with at least one file whose file names all decoded. The deploy step
  // moves the files out again.
  std::vector<downloadedFunction> downloaded;
  std::vector<std::string> failedDownloads;
  std::vector<std::string> failedDeploys;
  std::size_t deployed = 0;

  // After a full run, deployed plus failed() equals functions.size(), since each function ends in
  // exactly one of the three places. With 5 listed, 1 lost in download and 1 in deploy, deployed
  // is 3 and failed() is 2.
  std::size_t failed() const { return failedDownloads.size() + failedDeploys.size(); }
};

// The name a copy deploys a file under: the extracted one, unless the
// module's specifier led out of the function's folder ("../_shared/x.ts"),
// which the extracted name has lost: then as many "../" in front, so that
// shared code arrives as shared code, as deploy sends it.
std::string copiedName(const std::string& name, std::string_view specifierPath) {
  std::string copied;
  for (std::size_t step = model::stepsAboveRoot(specifierPath); step > 0; --step) {
    copied += "../";
  }
  return copied + name;
}

// The file name that a list's entry point gives: the path of a file URL,
// decoded as the extracted names are, or the name itself; without a leading
// "/" or "./" either way. Empty for a URL of no path.
std::string listedFileName(std::string_view entrypoint) {
  std::string name(entrypoint);
  if (entrypoint.starts_with("file:")) {
    auto path = platform::url::urlPathname(name);
    if (!path) return {};
    auto decoded = model::decodedFileName(*path);
    if (!decoded) return {};
    name = std::move(*decoded);
  }
  if (name.starts_with("./")) name.erase(0, 2);
  if (name.starts_with('/')) name.erase(0, 1);
  return name;
}

class CopyRun {
 public:
  CopyRun(const CopyTexts& texts, const CopyEnds& ends, const CopyRequest& request,
          std::ostream& out)
      : texts_(texts), source_(ends.source), target_(ends.target), request_(request), out_(out) {}

  int run() {
    printStart();
    auto functions = request_.all ? listSlugs() : singleSlug();
    if (!functions) return kExitFailure;
    progress_.functions = std::move(*functions);
    if (!downloadAll()) return kExitFailure;
    deployAll();
    printSummary();
    // One failed function is enough for a failing exit status, even when the others were deployed.
    return progress_.failed() > 0 ? kExitFailure : kExitSuccess;
  }

 private:
  const CopyTexts& texts_;
  const CopySource& source_;
  const CopyTarget& target_;
  const CopyRequest& request_;
  std::ostream& out_;
  Progress progress_;

  void printStart() {
    out_ << texts_.start << fmt::format(fmt::runtime(texts_.sourceAtStart), source_.name)
         << "   Target: " << target_.name << "\n\n";
  }

  // Step 1, all mode: the source's list, or nothing after the reason was printed.
  std::optional<std::vector<model::FunctionEntry>> listSlugs() {
    out_ << texts_.listHeading << std::flush;
    const auto listed = source_.list();
    if (!listed) {
      out_ << "❌ Failed to get functions list: " << listed.error().message << "\n";
      return std::nullopt;
    }
    const client::Response& result = *listed;
    if (result.status != 200) {
      out_ << "❌ Failed to get functions list (status code: " << result.status << ")\n"
           << result.body << "\n";
      if (result.status == 401 && texts_.tipOnUnauthorizedList) {
        out_ << "\nTip: Please ensure you are using a valid Personal Access Token\n"
             << "Create at: Supabase Dashboard > Account > Access Tokens\n";
      }
      return std::nullopt;
    }
    auto slugs = source_.slugsOf(result.body);
    if (!slugs) {
      out_ << "❌ Failed to parse functions list: " << slugs.error().message << "\n"
           << "Response: " << result.body << "\n";
      return std::nullopt;
    }
    if (slugs->empty()) {
      out_ << "❌ No functions found\n";
      return std::nullopt;
    }
    std::string text = fmt::format("✅ Found {} function(s):\n", slugs->size());
    for (const auto& function : *slugs) text += "   - " + function.slug + "\n";
    out_ << text;
    return std::move(*slugs);
  }

  // Step 1, single mode: the one slug of the command line, without a request;
  // its name is --name, or the slug when that is empty.
  std::optional<std::vector<model::FunctionEntry>> singleSlug() {
    out_ << texts_.singleHeading << "Function: " << request_.slug << "\n";
    // The last value is the JWT check, switched on because no list was read that could tell the
    // source's setting. It travels through the download record into the deploy metadata.
    return std::vector<model::FunctionEntry>{{request_.slug, request_.name, true}};
  }

  // Step 2. False when nothing could be downloaded, which ends the run.
  bool downloadAll() {
    out_ << texts_.downloadHeading;
    const std::size_t total = progress_.functions.size();
    for (std::size_t i = 0; i < total; ++i) {
      const model::FunctionEntry& function = progress_.functions[i];
      out_ << fmt::format("\n[{}/{}] Downloading: {}\n", i + 1, total, function.slug) << std::flush;
      if (!download(function)) progress_.failedDownloads.push_back(function.slug);
    }
    if (progress_.downloaded.empty()) {
      out_ << "\n❌ All functions failed to download\n";
      return false;
    }
    out_ << fmt::format("\n✅ Successfully downloaded {}/{} function(s)\n",
                        progress_.downloaded.size(), total);
    return true;
  }

  bool download(const model::FunctionEntry& function) {
    FetchedFunction fetched = source_.fetch(function.slug);
    if (!fetched) {
      printDownloadFailure(fetched.error());
      return false;
    }
    if (fetched->empty()) {
      out_ << "⚠️  No files found\n";
      return false;
    }
    downloadedFunction record{
        function.slug, {}, function.name, function.verifyJwt, function.entrypointPath};
    record.files.reserve(fetched->size());
    for (model::DownloadedFile& file : *fetched) {
      // A name that no file can have fails the function: deploying it under
      // another name would be a silent change.
      auto name = model::decodedFileName(file.Name);
      if (!name) {
        out_ << "⚠️  Download failed: file " << platform::text::visibleControls(file.Name)
             << ": " << name.error().message << "\n";
        return false;
      }
      if (name->starts_with('/')) name->erase(0, 1);
      record.files.push_back(
          model::FileItem{copiedName(*name, file.SpecifierPath), std::move(file.Content)});
    }
    out_ << fmt::format("✅ Download successful ({} file(s))\n", record.files.size());
    progress_.downloaded.push_back(std::move(record));
    return true;
  }

  // The lines of a failed download.
  void printDownloadFailure(const platform::Error& failure) {
    if (texts_.namesDownloadFailures && failure.kind == platform::ErrorKind::kStatus) {
      out_ << fmt::format("⚠️  Download failed (status code: {}): ", failure.status)
           << failure.body << "\n";
      return;
    }
    if (texts_.namesDownloadFailures && failure.kind == platform::ErrorKind::kExtract) {
      out_ << "⚠️  Failed to parse ESZIP: " << failure.message << "\n";
      return;
    }
    out_ << "⚠️  Download failed: " << failure.message;
    if (failure.kind == platform::ErrorKind::kStatus) out_ << ": " << failure.body;
    out_ << "\n";
  }

  // Step 3. Each function's files go into its request, so memory shrinks as
  // the deploys go on.
  void deployAll() {
    out_ << "\n📤 Step 3/3: Deploying to target instance...\n";
    const std::size_t total = progress_.downloaded.size();
    for (std::size_t j = 0; j < total; ++j) {
      downloadedFunction& record = progress_.downloaded[j];
      out_ << fmt::format("\n[{}/{}] Deploying: {}\n", j + 1, total, record.slug) << std::flush;
      if (deploy(record)) {
        ++progress_.deployed;
      } else {
        progress_.failedDeploys.push_back(record.slug);
      }
    }
  }

  bool deploy(downloadedFunction& record) {
    const model::FileItem* entrypoint = entrypointOf(record);
    if (entrypoint == nullptr) {
      out_ << "⚠️  index.ts file not found\n";
      return false;
    }
    std::string entrypointPath = entrypoint->Name;
    if (entrypointPath.starts_with('/')) entrypointPath.erase(0, 1);
    const model::DeployMetadata metadata{std::move(entrypointPath),
                                         record.name.empty() ? record.slug : record.name,
                                         record.verifyJwt};
    const auto result = target_.deploy(record.slug, metadata, std::move(record.files));
    if (!result) {
      out_ << "⚠️  Deploy failed: " << result.error().message << "\n";
      return false;
    }
    if (result->status != 200 && result->status != 201) {
      out_ << "⚠️  Deploy failed (status code: " << result->status << ")\n"
           << result->body << "\n";
      return false;
    }
    out_ << "✅ Deploy successful\n";
    return true;
  }

  // In all mode the source's own entry point, where its list names a file
  // of the download; otherwise the first index.ts.
  const model::FileItem* entrypointOf(const downloadedFunction& record) const {
    if (request_.all && !record.sourceEntrypoint.empty()) {
      const auto name = listedFileName(record.sourceEntrypoint);
      const auto named = std::ranges::find(record.files, name, &model::FileItem::Name);
      if (!name.empty() && named != record.files.end()) return &*named;
    }
    return utils::findEntrypoint(record.files);
  }

  void printSummary() {
    std::string text = "\n" + std::string(50, '=') + "\n";
    text += progress_.deployed == progress_.functions.size() ? texts_.completed
                                                             : texts_.partiallyCompleted;
    text += texts_.detailsHeading;
    fmt::format_to(std::back_inserter(text),
                   "   Total: {} function(s)\n   Successful: {}\n   Failed: {}\n",
                   progress_.functions.size(), progress_.deployed, progress_.failed());
    appendList(text, "\n❌ Failed to download:\n", progress_.failedDownloads);
    appendList(text, "\n❌ Failed to deploy:\n", progress_.failedDeploys);
    text += fmt::format(fmt::runtime(texts_.sourceAtEnd), source_.name);
    text += "   Target: " + target_.name + "\n";
    out_ << text << std::flush;
  }

  static void appendList(std::string& text, std::string_view heading,
                         const std::vector<std::string>& slugs) {
    if (slugs.empty()) return;
    text += heading;
    for (const auto& slug : slugs) text += "   - " + slug + "\n";
  }
};

}  // namespace

CopyTarget targetInstance(const platform::http::Transport& http, std::string url, std::string key) {
  auto deploy = [&http, url, key = std::move(key)](const std::string& slug,
                                                   const model::DeployMetadata& metadata,
                                                   std::vector<model::FileItem> files) {
    return client::NewDeployClient(http, key, client::endpoints::functionDeploy(url, slug))
        .Deploy(slug, metadata, std::move(files));
  };
  return CopyTarget{std::move(url), std::move(deploy)};
}

int runCopy(const CopyTexts& texts, const CopyEnds& ends, const CopyRequest& request,
            std::ostream& out) {
  return CopyRun(texts, ends, request, out).run();
}

}  // namespace zolvi
