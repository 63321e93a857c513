#include "instance/api/deploy_target.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace zolvi::instance {
namespace {

std::string joinedShared(const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& path : paths) {
    if (!list.empty()) list += ", ";
    list += std::string(kSharedFolder) + "/" + path;
  }
  return list;
}

// A stored function as the start finds it, with its files laid out; empty
// when the runtime cannot serve it from the folder (the log says why).
struct Laid {
  std::optional<std::vector<UploadedFile>> files;
  FunctionLayout layout;
};

platform::Result<bool> layOutStored(Store& store, const FunctionRecord& function, Laid& laid,
                                    AccessLog& log) {
  const std::string prefix = "functions folder: " + inQuotes(function.slug) + " left out: ";
  if (const auto refusal = slugRefusal(function.slug); !refusal.empty()) {
    log.note(prefix + refusal);
    return false;
  }
  auto files = store.functionFiles(function.slug);
  if (!files) return std::unexpected(files.error());
  if (!*files) return false;  // deleted meanwhile
  laid.files = std::move(*files);
  if (auto done = layOutFunction(function.entrypointPath, uploadedNames(*laid.files), laid.layout);
      !done) {
    log.note(prefix + done.error().message);
    return false;
  }
  return true;
}

// The functions the start writes, in the order of their last deploys, and
// the shared files as the most recent deploy of each left them.
struct StartPlan {
  std::vector<std::pair<const FunctionRecord*, bool>> functions;  // with "managed"
  std::map<std::string, std::string> shared;
};

platform::Result<StartPlan> planStart(Store& store, const FunctionsFolder& folder,
                                      const std::vector<FunctionRecord>& functions,
                                      const std::set<std::string>& managed, AccessLog& log) {
  StartPlan plan;
  for (const auto& function : functions) {
    Laid laid;
    auto servable = layOutStored(store, function, laid, log);
    if (!servable) return std::unexpected(servable.error());
    if (!*servable) continue;
    const bool isManaged = managed.contains(function.slug);
    if (!isManaged) {
      auto taken = folder.occupied(function.slug);
      if (!taken) return std::unexpected(taken.error());
      if (*taken) {
        log.note("functions folder: " + inQuotes(function.slug) +
                 " left out: its folder was not written by zolvi-instance");
        continue;
      }
    }
    for (const auto& file : laid.layout.shared) plan.shared[file.path] = file.content;
    plan.functions.emplace_back(&function, isManaged);
  }
  return plan;
}

platform::Result<void> writeStartFunction(Store& store, FunctionsFolder& folder,
                                          const FunctionRecord& function, bool managed,
                                          AccessLog& log) {
  Laid laid;
  auto servable = layOutStored(store, function, laid, log);
  if (!servable) return std::unexpected(servable.error());
  if (!*servable) return {};
  if (managed) {
    auto same = folder.holds(function.slug, laid.layout.own);
    if (!same) return std::unexpected(same.error());
    if (*same) return {};
  }
  if (auto published = folder.publish(function.slug, laid.layout.own); !published) {
    return published;
  }
  log.note("functions folder: " + inQuotes(function.slug) + " written, version " +
           std::to_string(function.version));
  return store.setFolderManaged(function.slug, true);
}

}  // namespace

std::vector<UploadedName> uploadedNames(const std::vector<UploadedFile>& files) {
  std::vector<UploadedName> names;
  names.reserve(files.size());
  for (const auto& file : files) names.push_back({file.name, file.content});
  return names;
}

platform::Result<void> publishFunction(FunctionsFolder& folder, const std::string& slug,
                                       const FunctionLayout& layout, bool managed,
                                       Publication& publication) {
  if (!managed) {
    auto taken = folder.occupied(slug);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) {
      publication.unmanaged = true;
      return platform::fail("the folder " + inQuotes(slug) + " was not written by zolvi-instance");
    }
  }
  // Shared files first: the new version may import what they add.
  auto shared = folder.writeShared(layout.shared);
  if (!shared) return std::unexpected(shared.error());
  publication.sharedChanged = std::move(*shared);
  return folder.publish(slug, layout.own);
}

std::string sharedChangeNote(const std::string& slug, const std::vector<std::string>& paths) {
  return "functions folder: deploy of " + inQuotes(slug) + " changed " + joinedShared(paths);
}

platform::Result<void> reconcileFunctionsFolder(Store& store, FunctionsFolder& folder,
                                                AccessLog& log) {
  auto functions = store.listFunctions();
  if (!functions) return std::unexpected(functions.error());
  auto managedList = store.managedFolders();
  if (!managedList) return std::unexpected(managedList.error());
  const std::set<std::string> managed(managedList->begin(), managedList->end());
  std::stable_sort(
      functions->begin(), functions->end(),
      [](const FunctionRecord& a, const FunctionRecord& b) { return a.updatedAt < b.updatedAt; });
  auto plan = planStart(store, folder, *functions, managed, log);
  if (!plan) return std::unexpected(plan.error());

  // Shared files first, each written once: the functions may import them.
  std::vector<PlacedFile> shared;
  for (const auto& [path, content] : plan->shared) shared.push_back({path, content});
  auto changed = folder.writeShared(shared);
  if (!changed) return std::unexpected(changed.error());
  if (!changed->empty()) {
    log.note("functions folder: the start changed " + joinedShared(*changed));
  }
  for (const auto& [function, isManaged] : plan->functions) {
    if (auto done = writeStartFunction(store, folder, *function, isManaged, log); !done) {
      return std::unexpected(platform::wrapError(
          "cannot write the function " + inQuotes(function->slug), done.error()));
    }
  }

  std::set<std::string> stored;
  for (const auto& function : *functions) stored.insert(function.slug);
  for (const auto& slug : managed) {
    if (stored.contains(slug)) continue;
    if (auto removed = folder.remove(slug); !removed) return removed;
    if (auto unmarked = store.setFolderManaged(slug, false); !unmarked) return unmarked;
    log.note("functions folder: " + inQuotes(slug) + " removed: the function is no longer stored");
  }
  return {};
}

platform::Result<void> reportSecretsWithoutValues(Store& store, const SecretsFile& secrets,
                                                  AccessLog& log) {
  auto stored = store.listSecrets();
  if (!stored) return std::unexpected(stored.error());
  auto inFile = secrets.names();
  if (!inFile) return std::unexpected(inFile.error());
  std::string missing;
  for (const auto& secret : *stored) {
    if (std::find(inFile->begin(), inFile->end(), secret.name) != inFile->end()) continue;
    if (!missing.empty()) missing += ", ";
    missing += secret.name;
  }
  if (!missing.empty()) {
    log.note("secrets file: stored without a value, so missing from " + secrets.path() +
             " until set again: " + missing);
  }
  return {};
}

}  // namespace zolvi::instance
