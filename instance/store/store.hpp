#pragma once

// Durable storage of functions, their uploaded files and secret digests in one
// SQLite database (WAL journal, synchronous=FULL, so an acknowledged change
// survives a crash). One connection serves every request, one at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instance/store/sqlite.hpp"
#include "instance/store/timestamp.hpp"
#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {

inline constexpr char kDatabaseFileName[] = "zolvi-instance.db";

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

class Store {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch
  // Work outside the database that must succeed for a secrets change to be
  // kept: it runs inside the change's transaction, after its rows are
  // written, and its failure rolls them back.
  using SecretsStep = std::function<platform::Result<void>()>;

  // Opens (creating when missing) the database below `dataDir`, which must
  // exist; fails at once while another store has that folder open.
  static platform::Result<std::unique_ptr<Store>> open(const std::filesystem::path& dataDir,
                                                       Clock clock = currentTimeMillis);

  platform::Result<std::vector<FunctionRecord>> listFunctions();
  platform::Result<std::optional<FunctionRecord>> findFunction(const std::string& slug);
  // Creates the function or gives it the next version; its files replace the
  // previous upload. All of it happens in one transaction, which with
  // `manageFolder` also records the function's folder as the instance's own,
  // to be written from the store.
  platform::Result<DeployOutcome> deploy(const DeployRequest& request, bool manageFolder = false);
  // False when no function has that slug. The folder's record stays: it
  // tells that a folder is to be removed, until that is done.
  platform::Result<bool> deleteFunction(const std::string& slug);
  // The files of the current version, in upload order, read together with
  // the function itself; nullopt when no function has that slug.
  platform::Result<std::optional<std::vector<UploadedFile>>> functionFiles(const std::string& slug);

  platform::Result<std::vector<SecretRecord>> listSecrets();
  // Creates or replaces each (name, digest) in order, in one transaction.
  platform::Result<void> putSecrets(const std::vector<SecretRecord>& secrets,
                                    const SecretsStep& alsoStore = {});
  // Removes the named secrets; returns how many existed.
  platform::Result<std::int64_t> deleteSecrets(const std::vector<std::string>& names,
                                               const SecretsStep& alsoRemove = {});

  // The slugs whose folders in the functions folder the instance wrote and
  // may therefore replace or remove, in byte order.
  platform::Result<std::vector<std::string>> managedFolders();
  platform::Result<bool> folderManaged(const std::string& slug);
  platform::Result<void> setFolderManaged(const std::string& slug, bool managed);

  std::int64_t now() const { return clock_(); }

 private:
  Store(platform::UniqueFd lock, sqlite::Database db, Clock clock)
      : lock_(std::move(lock)), db_(std::move(db)), clock_(std::move(clock)) {}
  platform::Result<std::optional<FunctionRecord>> findLocked(const std::string& slug);
  platform::Result<void> replaceFiles(const std::string& slug,
                                      const std::vector<UploadedFile>& files);
  platform::Result<bool> isManagedLocked(const std::string& slug);
  platform::Result<void> setManagedLocked(const std::string& slug, bool managed);

  std::mutex mutex_;
  platform::UniqueFd lock_;  // the data folder, locked while the store is open
  sqlite::Database db_;
  Clock clock_;
};

}  // namespace zolvi::instance
