#pragma once

// The instance's store of functions, their uploaded files, secret digests and
// the record of the folders it manages: the interface and its records.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "instance/store/timestamp.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

struct FunctionRecord {
  std::string id;
  std::string slug;
  std::string name;
  std::string status;
  std::int64_t version = 0;
  std::int64_t createdAt = 0;  // milliseconds since the epoch
  std::int64_t updatedAt = 0;
  bool verifyJwt = true;
  std::string entrypointPath;
  std::optional<std::string> importMapPath;
};

struct UploadedFile {
  std::string name;
  std::string content;
  bool operator==(const UploadedFile&) const = default;
};

struct DeployRequest {
  std::string slug;
  std::string name;
  std::string entrypointPath;
  bool verifyJwt = true;
  std::vector<UploadedFile> files;
};

struct DeployOutcome {
  FunctionRecord function;
  bool created = false;  // false: an existing function got a new version
};

struct SecretRecord {
  std::string name;
  std::string digest;     // SHA-256 of the value, lowercase hex
  std::string updatedAt;  // RFC 3339, UTC
};

// The files of one version of a function, read piece by piece: what a
// bundle is sent from without holding it whole. All of it comes from one
// state of the store, whatever changes meanwhile.
class StoredFiles {
 public:
  struct Entry {
    std::string name;
    std::uint64_t size = 0;
  };

  virtual ~StoredFiles() = default;
  // In upload order.
  virtual const std::vector<Entry>& entries() const = 0;
  // Copies bytes of entry `index` from `offset` on into `into`: as many as
  // fit and remain, so fewer only at the file's end.
  virtual platform::Result<std::size_t> read(std::size_t index, std::uint64_t offset,
                                             std::span<char> into) = 0;
  // What the reader keeps in memory meanwhile (the whole files, for a store
  // that cannot read in pieces).
  virtual std::uint64_t heldBytes() const = 0;
};

// Hands out files read whole.
class FilesInMemory final : public StoredFiles {
 public:
  explicit FilesInMemory(std::vector<UploadedFile> files);
  const std::vector<Entry>& entries() const override { return entries_; }
  platform::Result<std::size_t> read(std::size_t index, std::uint64_t offset,
                                     std::span<char> into) override;
  std::uint64_t heldBytes() const override { return held_; }

 private:
  std::vector<UploadedFile> files_;
  std::vector<Entry> entries_;
  std::uint64_t held_ = 0;
};

// What the API and the functions folder's projection need of a store. Every
// change raises the revision; reads leave it. SqliteStore is the one
// implementation; tests/instance/store_test.cpp is the contract every
// implementation passes.
class Store {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch
  // Work outside the store that must succeed for a secrets change to be
  // kept: it runs inside the change's transaction, after its rows are
  // written, and its failure rolls them back.
  using SecretsStep = std::function<platform::Result<void>()>;

  virtual ~Store() = default;

  // The SQLite store below `dataDir` (see SqliteStore::open).
  static platform::Result<std::unique_ptr<Store>> open(const std::filesystem::path& dataDir,
                                                       Clock clock = currentTimeMillis);

  // In slug order.
  virtual platform::Result<std::vector<FunctionRecord>> listFunctions() = 0;
  virtual platform::Result<std::optional<FunctionRecord>> findFunction(const std::string& slug) = 0;
  // Creates the function or gives it the next version; its files replace the
  // previous upload. All of it happens in one transaction, which with
  // `manageFolder` also records the function's folder as the instance's own,
  // to be written from the store.
  virtual platform::Result<DeployOutcome> deploy(const DeployRequest& request,
                                                 bool manageFolder = false) = 0;
  // False when no function has that slug. The folder's record stays: it
  // tells that a folder is to be removed, until that is done.
  virtual platform::Result<bool> deleteFunction(const std::string& slug) = 0;
  // The files of the current version, in upload order, read together with
  // the function itself; nullopt when no function has that slug.
  virtual platform::Result<std::optional<std::vector<UploadedFile>>> functionFiles(
      const std::string& slug) = 0;
  // The same files, to be read piece by piece; nullopt when no function has
  // that slug. A store that cannot read in pieces keeps this one, which
  // reads them whole.
  virtual platform::Result<std::optional<std::unique_ptr<StoredFiles>>> openFunctionFiles(
      const std::string& slug);

  // In name order.
  virtual platform::Result<std::vector<SecretRecord>> listSecrets() = 0;
  // Creates or replaces each (name, digest) in order, in one transaction.
  virtual platform::Result<void> putSecrets(const std::vector<SecretRecord>& secrets,
                                            const SecretsStep& alsoStore = {}) = 0;
  // Removes the named secrets; returns how many existed.
  virtual platform::Result<std::int64_t> deleteSecrets(const std::vector<std::string>& names,
                                                       const SecretsStep& alsoRemove = {}) = 0;

  // The slugs whose folders in the functions folder the instance wrote and
  // may therefore replace or remove, in byte order.
  virtual platform::Result<std::vector<std::string>> managedFolders() = 0;
  virtual platform::Result<bool> folderManaged(const std::string& slug) = 0;
  virtual platform::Result<void> setFolderManaged(const std::string& slug, bool managed) = 0;
  // Which folder the instance wrote for a managed slug (its identity), so that
  // one placed there by hand meanwhile is told apart; 0 while unknown. The
  // projection's own bookkeeping: it leaves the revision, which tells what
  // there is to project.
  virtual platform::Result<void> setFolderIdentity(const std::string& slug,
                                                   std::int64_t identity) = 0;
  virtual platform::Result<std::int64_t> folderIdentity(const std::string& slug) = 0;

  // Raised by every change that was kept.
  virtual platform::Result<std::int64_t> revision() = 0;
  // Whether the store answers, for a health check: soon, without waiting
  // behind a change in progress where the store can tell. This default asks
  // for the revision.
  virtual platform::Result<void> ping();
  virtual std::int64_t now() const = 0;
};

}  // namespace zolvi::instance
