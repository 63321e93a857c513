#pragma once

// A store that passes every call on to another one, except the changes it is
// told to fail, as a full data disk makes a commit fail, and the reads of the
// functions and the revision when told so, as a lost database connection
// makes them fail. It counts the reads of the revision and of each
// function's files.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "instance/store/store.hpp"

namespace zolvi::instance::testkit {

class FailingStore final : public Store {
 public:
  explicit FailingStore(Store& inner) : inner_(inner) {}

  std::atomic<bool> failChanges{false};
  std::atomic<bool> failReads{false};
  std::atomic<int> revisionReads{0};
  // Runs at every listFunctions(); set before another thread uses the store.
  std::function<void()> beforeList;

  platform::Result<std::vector<FunctionRecord>> listFunctions() override {
    if (beforeList) beforeList();
    if (failReads) return lost();
    return inner_.listFunctions();
  }
  platform::Result<std::optional<FunctionRecord>> findFunction(const std::string& slug) override {
    return inner_.findFunction(slug);
  }
  platform::Result<DeployOutcome> deploy(const DeployRequest& request,
                                         bool manageFolder = false) override {
    if (failChanges) return refused();
    return inner_.deploy(request, manageFolder);
  }
  platform::Result<bool> deleteFunction(const std::string& slug) override {
    if (failChanges) return refused();
    return inner_.deleteFunction(slug);
  }
  platform::Result<std::optional<std::vector<UploadedFile>>> functionFiles(
      const std::string& slug) override {
    {
      std::lock_guard lock(fileReadsMutex_);
      ++fileReads_[slug];
    }
    return inner_.functionFiles(slug);
  }
  // How often the files of each slug were read.
  std::map<std::string, int> fileReads() const {
    std::lock_guard lock(fileReadsMutex_);
    return fileReads_;
  }
  platform::Result<std::vector<SecretRecord>> listSecrets() override {
    return inner_.listSecrets();
  }
  platform::Result<void> putSecrets(const std::vector<SecretRecord>& secrets,
                                    const SecretsStep& alsoStore = {}) override {
    if (failChanges) return refused();
    return inner_.putSecrets(secrets, alsoStore);
  }
  platform::Result<std::int64_t> deleteSecrets(const std::vector<std::string>& names,
                                               const SecretsStep& alsoRemove = {}) override {
    if (failChanges) return refused();
    return inner_.deleteSecrets(names, alsoRemove);
  }
  platform::Result<std::vector<std::string>> managedFolders() override {
    return inner_.managedFolders();
  }
  platform::Result<bool> folderManaged(const std::string& slug) override {
    return inner_.folderManaged(slug);
  }
  platform::Result<void> setFolderManaged(const std::string& slug, bool managed) override {
    if (failChanges) return refused();
    return inner_.setFolderManaged(slug, managed);
  }
  platform::Result<void> setFolderIdentity(const std::string& slug,
                                           std::int64_t identity) override {
    if (failChanges) return refused();
    return inner_.setFolderIdentity(slug, identity);
  }
  platform::Result<std::int64_t> folderIdentity(const std::string& slug) override {
    return inner_.folderIdentity(slug);
  }
  platform::Result<std::int64_t> revision() override {
    ++revisionReads;
    if (failReads) return lost();
    return inner_.revision();
  }
  std::int64_t now() const override { return inner_.now(); }

 private:
  static std::unexpected<platform::Error> refused() {
    return std::unexpected(platform::Error{"database or disk is full"});
  }
  static std::unexpected<platform::Error> lost() {
    return std::unexpected(platform::Error{"server closed the connection unexpectedly"});
  }

  Store& inner_;
  mutable std::mutex fileReadsMutex_;
  std::map<std::string, int> fileReads_;
};

}  // namespace zolvi::instance::testkit
