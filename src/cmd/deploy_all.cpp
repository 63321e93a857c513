/*
 * Deploys the function folders under supabase/functions one after another and sums up the outcome.
 * findBatch first sorts the folders into those to deploy and those to skip, trying out each one's
 * file collection silently through skipReason. runDeployAll then hands each chosen slug to
 * deployFunction, which loads the files afresh, and keeps the slugs that failed. A failed deploy
 * does not stop the loop, but it does decide the heading of the summary and the exit status;
 * skipped folders affect neither.
 */
#include "cmd/deploy_all.hpp"

#include <fmt/format.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/settings.hpp"
#include "platform/fs/walk.hpp"
#include "platform/path/path.hpp"
#include "utils/entrypoint.hpp"
#include "utils/files.hpp"

namespace zolvi {
namespace {

struct Skipped {
  std::string slug;
  std::string reason;
};

// The folders of the batch, in byte order of names: those to deploy, and
// those left out with their reason.
struct Batch {
  std::vector<std::string> slugs;
  std::vector<Skipped> skipped;
};

std::string functionDirectory(const std::string& slug) {
  return platform::path::join({"supabase", "functions", slug});
}

// Why `slug` is left out of the batch, or nothing when it is deployed. The
// files are collected as its deploy collects them, with every line dropped, so
// that a folder is skipped for what its own deploy would refuse before sending.
std::optional<std::string> skipReason(const std::string& slug,
                                      const config::FunctionSettings& configured,
                                      const platform::cli::Io& io, const Services& services) {
  if (!configured.enabled) {
    return "enabled = false in " + std::string(config::kProjectFilePath);
  }
  // A stream without a buffer drops whatever is written to it. The environment is still the real
  // one, so paths resolve as they will in the deploy.
  std::ostream discarded(nullptr);
  platform::cli::Io quiet{discarded, discarded, io.env};
  const std::string directory = functionDirectory(slug);
  const auto files = collectFunctionFiles(directory, true, quiet, services);
  if (!files) {
    // Only a folder with nothing to deploy is skipped. Other load errors keep the slug in the
    // batch, so they end up counted as failures instead of being passed off as a skip.
    if (utils::isNoDeployableFiles(files.error(), directory)) return "no deployable files";
    return std::nullopt;  // its deploy reports the failure
  }
  // With a configured entry point a missing index.ts is no reason to skip. Whether that entry
  // point is valid is left to the deploy, which fails on it visibly.
  if (!configured.entrypoint && utils::findEntrypoint(*files) == nullptr) return "no index.ts";
  return std::nullopt;
}

Batch findBatch(const config::ProjectFile& project, const platform::cli::Io& io,
                const Services& services) {
  Batch batch;
  const std::string functions = platform::path::join({"supabase", "functions"});
  auto names = platform::fs::listDirectory(io.env.resolve(functions));
  // A functions folder that cannot be listed gives an empty batch, which the caller reports like a
  // folder without functions.
  if (!names) return batch;
  for (auto& name : *names) {
    // This keeps _shared, whose files travel with each function, from being deployed as one
    // itself. Such names, and entries that lead to no directory, are not listed as skipped.
    if (name.starts_with('_') || name.starts_with('.')) continue;
    if (!platform::fs::leadsToDirectory(io.env.resolve(functionDirectory(name)))) continue;
    // The name is moved only in the branches, after both lookups have read it.
    if (auto reason = skipReason(name, project.forFunction(name), io, services)) {
      batch.skipped.push_back({std::move(name), std::move(*reason)});
    } else {
      batch.slugs.push_back(std::move(name));
    }
  }
  return batch;
}

void printSummary(const Batch& batch, const std::vector<std::string>& failed, std::ostream& out) {
  std::string text = "\n" + std::string(50, '=') + "\n";
  text += failed.empty() ? "🎉 Deploy completed!\n" : "⚠️  Deploy partially completed\n";
  // Skipped folders stay out of the total. With five folders, one skipped and one failed, this
  // prints Total 4, Successful 3, Failed 1.
  fmt::format_to(std::back_inserter(text),
                 "\n📋 Deploy Details:\n   Total: {} function(s)\n   Successful: {}\n"
                 "   Failed: {}\n",
                 batch.slugs.size(), batch.slugs.size() - failed.size(), failed.size());
  if (!failed.empty()) {
    text += "\n❌ Failed to deploy:\n";
    for (const auto& slug : failed) text += "   - " + slug + "\n";
  }
  if (!batch.skipped.empty()) {
    text += "\n⏭️  Skipped:\n";
    for (const auto& [slug, reason] : batch.skipped) {
      fmt::format_to(std::back_inserter(text), "   - {} ({})\n", slug, reason);
    }
  }
  out << text << std::flush;
}

}  // namespace

int runDeployAll(platform::cli::Command& command, platform::cli::Io& io, const Services& services) {
  const auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const auto project = readProjectFile(io);
  if (!project) return platform::cli::kExitFailure;

  const Batch batch = findBatch(*project, io, services);
  if (batch.slugs.empty()) {
    io.out << "❌ No functions found in supabase/functions\n";
    return platform::cli::kExitFailure;
  }
  std::vector<std::string> failed;
  const bool noVerifyJwt = command.getBool("no-verify-jwt");
  for (std::size_t index = 0; index < batch.slugs.size(); ++index) {
    const std::string& slug = batch.slugs[index];
    io.out << fmt::format("\n[{}/{}] Deploying: {}\n", index + 1, batch.slugs.size(), slug);
    const FunctionDeploy deploy{.slug = slug,
                                .directory = functionDirectory(slug),
                                .withShared = true,
                                .displayName = "",
                                .noVerifyJwt = noVerifyJwt};
    // The settings are looked up by the same slug as in findBatch, so the choice and the deploy
    // follow the same table.
    if (!deployFunction(deploy, project->forFunction(slug), *settings, io, services)) {
      failed.push_back(slug);
    }
  }
  printSummary(batch, failed, io.out);
  return failed.empty() ? platform::cli::kExitSuccess : platform::cli::kExitFailure;
}

}  // namespace zolvi
