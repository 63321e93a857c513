#pragma once

// The store in one SQLite database (WAL journal, synchronous=FULL, so an
// acknowledged change survives a crash). One connection serves every
// request, one at a time; a download reads its files from one of its own. The schema carries its
// version: a database of an earlier version is brought up to date when opened, one of a later
// version refused.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instance/store/reader_slot.hpp"
#include "instance/store/sqlite.hpp"
#include "instance/store/store.hpp"
#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {

inline constexpr char kDatabaseFileName[] = "zolvi-instance.db";
// 1: the tables without a version (functions, files, managed folders,
// secrets); 2: the schema version and the revision; 3: the identity of a
// managed folder.
inline constexpr std::int64_t kSchemaVersion = 3;
// Downloads read from connections of their own, at most this many at once;
// beyond, a download's files are read whole.
inline constexpr std::size_t kMaxPieceReaders = 32;

class SqliteStore final : public Store {
 public:
  // Opens (creating when missing) the database below `dataDir`, which must
  // exist; fails at once while another store has that folder open.
  static platform::Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path& dataDir,
                                                             Clock clock = currentTimeMillis);

  platform::Result<std::vector<FunctionRecord>> listFunctions() override;
  platform::Result<std::optional<FunctionRecord>> findFunction(const std::string& slug) override;
  platform::Result<DeployOutcome> deploy(const DeployRequest& request,
                                         bool manageFolder = false) override;
  platform::Result<bool> deleteFunction(const std::string& slug) override;
  platform::Result<std::optional<std::vector<UploadedFile>>> functionFiles(
      const std::string& slug) override;
  // A connection of the reader's own in a read transaction, kept until the
  // reader goes: with the WAL journal a deploy meanwhile is neither blocked
  // nor seen, so the files all come from the version they began with.
  platform::Result<std::optional<std::unique_ptr<StoredFiles>>> openFunctionFiles(
      const std::string& slug) override;
  platform::Result<std::vector<SecretRecord>> listSecrets() override;
  platform::Result<void> putSecrets(const std::vector<SecretRecord>& secrets,
                                    const SecretsStep& alsoStore = {}) override;
  platform::Result<std::int64_t> deleteSecrets(const std::vector<std::string>& names,
                                               const SecretsStep& alsoRemove = {}) override;
  platform::Result<std::vector<std::string>> managedFolders() override;
  platform::Result<bool> folderManaged(const std::string& slug) override;
  platform::Result<void> setFolderManaged(const std::string& slug, bool managed) override;
  platform::Result<void> setFolderIdentity(const std::string& slug, std::int64_t identity) override;
  platform::Result<std::int64_t> folderIdentity(const std::string& slug) override;
  platform::Result<std::int64_t> revision() override;
  std::int64_t now() const override { return clock_(); }

 private:
  SqliteStore(platform::UniqueFd lock, sqlite::Database db, std::string path, Clock clock)
      : lock_(std::move(lock)),
        db_(std::move(db)),
        path_(std::move(path)),
        clock_(std::move(clock)) {}
  platform::Result<std::optional<FunctionRecord>> findLocked(const std::string& slug);
  platform::Result<void> replaceFiles(const std::string& slug,
                                      const std::vector<UploadedFile>& files);
  platform::Result<bool> isManagedLocked(const std::string& slug);
  platform::Result<void> setManagedLocked(const std::string& slug, bool managed);
  platform::Result<void> raiseRevision();

  std::mutex mutex_;
  platform::UniqueFd lock_;  // the data folder, locked while the store is open
  sqlite::Database db_;
  std::string path_;  // of the database, for the readers' connections
  Clock clock_;
  ReaderCount pieceReaders_ = newReaderCount();  // the piece readers open
};

}  // namespace zolvi::instance
