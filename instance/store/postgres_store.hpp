#pragma once

// The store in a PostgreSQL schema of its own, shared by any number of
// zolvi-instance processes. Uploaded files are bytea rows addressed by their
// SHA-256 digest. Every change takes the revision row's lock first, so that
// changes from all processes follow one another, raises the revision and
// sends NOTIFY zolvi_changes '<revision>' in the same transaction. The schema
// carries its version: one of an earlier version is brought up to date when
// opened, one of a later version refused.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instance/store/change_feed.hpp"
#include "instance/store/pq.hpp"
#include "instance/store/reader_slot.hpp"
#include "instance/store/store.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

// 1: functions, files and their blobs, managed folders with their identity,
// secrets, the revision.
inline constexpr std::int64_t kPostgresSchemaVersion = 1;
// The channel of the change hints; its payload is the new revision.
inline constexpr char kChangeChannel[] = "zolvi_changes";
// Downloads read in pieces at once, each on a connection of its own; those
// beyond read their files whole. Few, since every process of a stack takes
// its sessions from the one database's max_connections.
inline constexpr std::size_t kMaxPostgresPieceReaders = 8;

struct PostgresSettings {
  std::string connection;  // libpq conninfo or postgres:// URI
  std::string schema = "zolvi";
};

struct ImportSummary {
  std::size_t functions = 0, secrets = 0, folders = 0;
};

class PostgresStore final : public Store {
 public:
  // Connects, creates the schema and its tables when missing and brings
  // them to kPostgresSchemaVersion. A schema name is [a-z_][a-z0-9_]*, at
  // most 63 characters.
  static platform::Result<std::unique_ptr<PostgresStore>> open(const PostgresSettings& settings,
                                                               Clock clock = currentTimeMillis);

  // Copies everything of `source` (functions with their ids, versions,
  // timestamps and files, the managed folders with their identities, the
  // secret digests) in one transaction; refused unless this store holds no
  // function and no secret.
  platform::Result<ImportSummary> importFrom(Store& source);
  // A connection of its own that listens to the change hints.
  platform::Result<std::unique_ptr<ChangeFeed>> openChangeFeed() const;

  platform::Result<std::vector<FunctionRecord>> listFunctions() override;
  platform::Result<std::optional<FunctionRecord>> findFunction(const std::string& slug) override;
  platform::Result<DeployOutcome> deploy(const DeployRequest& request,
                                         bool manageFolder = false) override;
  platform::Result<bool> deleteFunction(const std::string& slug) override;
  platform::Result<std::optional<std::vector<UploadedFile>>> functionFiles(
      const std::string& slug) override;
  // A connection of the reader's own in a REPEATABLE READ, READ ONLY
  // transaction, kept until the reader goes: a deploy or delete meanwhile
  // is neither blocked nor seen, its blobs stay in the snapshot, and only
  // one chunk of up to kPiece at a time is held. A read blocks for a few
  // seconds at most (statement_timeout, tcp_user_timeout, keepalives; see
  // connectReader). Like the store's own, that connection's
  // transaction is ended by the server after a minute idle: a reader that
  // waits longer between two pieces fails its next read.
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
  // Never waits behind a change in progress: while one holds the store, the
  // outcome of its last exchange answers; otherwise the connection, seen
  // healthy after its idle time or made again.
  platform::Result<void> ping() override;
  std::int64_t now() const override { return clock_(); }

 private:
  class Change;
  class PieceReader;
  PostgresStore(PostgresSettings settings, pq::Connection connection, Clock clock)
      : settings_(std::move(settings)),
        connection_(std::move(connection)),
        clock_(std::move(clock)) {}
  // The connection, made again when the last one was lost.
  platform::Result<pq::Connection*> connected();
  // libpq keeps a connection's buffers as large as the largest message it
  // carried: after moving that many bytes the connection is closed, and
  // the next call makes a new one, instead of holding them for good.
  static constexpr std::size_t kLargeTransfer = std::size_t{4} << 20;
  void letGoOfLargeBuffers(std::size_t bytes);
  // Runs a read; once more on a new connection when the connection was lost.
  template <typename Read>
  auto reading(const Read& read) -> decltype(read(std::declval<pq::Connection&>()));
  std::string table(std::string_view name) const {
    return settings_.schema + "." + std::string(name);
  }

  platform::Result<std::optional<FunctionRecord>> findOn(pq::Connection& connection,
                                                         const std::string& slug);
  // Contents up to this size come with the list of a function's files; a
  // larger one is read in pieces of it.
  static constexpr std::int64_t kPiece = std::int64_t{1} << 20;
  struct FilesRead {
    bool found = false;  // false: no function has the slug
    bool whole = true;   // false: a large content is still to be read in pieces
    std::vector<UploadedFile> files;
  };
  platform::Result<FilesRead> readFilesOn(pq::Connection& connection, const std::string& slug,
                                          bool inPieces);
  platform::Result<std::optional<std::vector<UploadedFile>>> filesOn(pq::Connection& connection,
                                                                     const std::string& slug);
  platform::Result<void> readInPieces(pq::Connection& connection, const std::string& digest,
                                      std::int64_t length, std::string& content);
  // The statements that store `files` (of the given digests, in order) as
  // the slug's, whose rows are gone already.
  static constexpr std::size_t kFilesPerStatement = 100;
  static constexpr std::size_t kBytesPerStatement = std::size_t{4} << 20;
  std::vector<pq::Statement> fileStatements(const std::string& slug,
                                            const std::vector<UploadedFile>& files,
                                            const std::vector<std::string>& digests) const;
  // The same, one statement at a time, inside a change begun already.
  platform::Result<void> storeFilesOn(pq::Connection& connection, const std::string& slug,
                                      const std::vector<UploadedFile>& files);
  platform::Result<void> saveFunction(pq::Connection& connection, const FunctionRecord& record);
  pq::Statement managedStatement(const std::string& slug, bool managed,
                                 std::int64_t identity = 0) const;

  platform::Result<ImportSummary> importUnderLock(Store& source);

  std::mutex mutex_;
  // Whether the store answered the last exchange with it (or the last
  // attempt to connect), for a ping that finds the store busy.
  std::atomic<bool> answered_ = true;
  PostgresSettings settings_;
  std::optional<pq::Connection> connection_;  // empty once lost, until the next call
  Clock clock_;
  ReaderCount pieceReaders_ = newReaderCount();  // the piece readers open
};

}  // namespace zolvi::instance
