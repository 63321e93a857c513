#include "instance/api/deploy_target.hpp"

#include <algorithm>
#include <set>

namespace zolvi::instance {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string joinedShared(const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& path : paths) {
    if (!list.empty()) list += ", ";
    list += std::string(kSharedFolder) + "/" + path;
  }
  return list;
}

// One stored function, brought in line with the database.
platform::Result<void> reconcileFunction(Store& store, FunctionsFolder& folder,
                                         const FunctionRecord& function, bool managed,
                                         AccessLog& log) {
  const std::string prefix = "functions folder: " + quoted(function.slug) + " ";
  if (const auto refusal = slugRefusal(function.slug); !refusal.empty()) {
    log.note(prefix + "left out: " + refusal);
    return {};
  }
  auto files = store.functionFiles(function.slug);
  if (!files) return std::unexpected(files.error());
  if (!*files) return {};  // deleted meanwhile
  FunctionLayout layout;
  if (auto laid = layOutFunction(function.entrypointPath, uploadedNames(**files), layout); !laid) {
    log.note(prefix + "left out: " + laid.error().message);
    return {};
  }
  if (managed) {
    auto same = folder.holds(function.slug, layout.own);
    if (!same) return std::unexpected(same.error());
    if (*same) {
      auto shared = folder.writeShared(layout.shared);
      if (!shared) return std::unexpected(shared.error());
      if (!shared->empty()) log.note(sharedChangeNote(function.slug, *shared));
      return {};
    }
  }
  Publication publication;
  if (auto published = publishFunction(folder, function.slug, layout, managed, publication);
      !published) {
    if (!publication.unmanaged) return published;
    log.note(prefix + "left out: its folder was not written by zolvi-instance");
    return {};
  }
  if (!publication.sharedChanged.empty()) {
    log.note(sharedChangeNote(function.slug, publication.sharedChanged));
  }
  log.note(prefix + "written, version " + std::to_string(function.version));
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
      return platform::fail("the folder " + quoted(slug) + " was not written by zolvi-instance");
    }
  }
  // Shared files first: the new version may import what they add.
  auto shared = folder.writeShared(layout.shared);
  if (!shared) return std::unexpected(shared.error());
  publication.sharedChanged = std::move(*shared);
  return folder.publish(slug, layout.own);
}

std::string sharedChangeNote(const std::string& slug, const std::vector<std::string>& paths) {
  return "functions folder: deploy of " + quoted(slug) + " changed " + joinedShared(paths);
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
  std::set<std::string> stored;
  for (const auto& function : *functions) {
    stored.insert(function.slug);
    if (auto done =
            reconcileFunction(store, folder, function, managed.contains(function.slug), log);
        !done) {
      return std::unexpected(
          platform::wrapError("cannot write the function " + quoted(function.slug), done.error()));
    }
  }
  for (const auto& slug : managed) {
    if (stored.contains(slug)) continue;
    if (auto removed = folder.remove(slug); !removed) return removed;
    if (auto unmarked = store.setFolderManaged(slug, false); !unmarked) return unmarked;
    log.note("functions folder: " + quoted(slug) + " removed: the function is no longer stored");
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
