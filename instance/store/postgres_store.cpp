#include "instance/store/postgres_store.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "instance/store/sha256.hpp"
#include "instance/store/uuid.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {
namespace {

constexpr std::string_view kFunctionColumns =
    "id, slug, name, status, version, created_at, updated_at, verify_jwt, entrypoint_path, "
    "import_map_path";

FunctionRecord readFunction(const pq::Rows& rows, int row) {
  return FunctionRecord{rows.text(row, 0),        rows.text(row, 1),    rows.text(row, 2),
                        rows.text(row, 3),        rows.integer(row, 4), rows.integer(row, 5),
                        rows.integer(row, 6),     rows.boolean(row, 7), rows.text(row, 8),
                        rows.optionalText(row, 9)};
}

// What each version adds to the one before, "@." standing for the schema.
// Files' names are bytea, as they came; their contents are kept once per
// digest, out of line and uncompressed (bundles are read whole, and
// compressing megabytes on every deploy costs more than the space).
struct Migration {
  std::int64_t version;
  std::string_view sql;
};
constexpr std::array<Migration, 1> kMigrations = {{
    {1, R"sql(
CREATE TABLE @.revision (value bigint NOT NULL);
INSERT INTO @.revision (value) VALUES (0);
CREATE TABLE @.functions (
  slug text PRIMARY KEY,
  id text NOT NULL UNIQUE,
  name text NOT NULL,
  status text NOT NULL,
  version bigint NOT NULL,
  created_at bigint NOT NULL,
  updated_at bigint NOT NULL,
  verify_jwt boolean NOT NULL,
  entrypoint_path text NOT NULL,
  import_map_path text
);
CREATE TABLE @.blobs (digest text PRIMARY KEY, content bytea NOT NULL);
ALTER TABLE @.blobs ALTER COLUMN content SET STORAGE EXTERNAL;
CREATE TABLE @.function_files (
  slug text NOT NULL REFERENCES @.functions (slug) ON DELETE CASCADE,
  position integer NOT NULL,
  name bytea NOT NULL,
  digest text NOT NULL REFERENCES @.blobs (digest),
  PRIMARY KEY (slug, position)
);
CREATE INDEX function_files_digest ON @.function_files (digest);
CREATE TABLE @.managed_folders (slug text PRIMARY KEY, identity bigint NOT NULL DEFAULT 0);
CREATE TABLE @.secrets (name text PRIMARY KEY, digest text NOT NULL, updated_at text NOT NULL);
)sql"},
}};
static_assert(kMigrations.back().version == kPostgresSchemaVersion);

std::string inSchema(std::string_view sql, const std::string& schema) {
  std::string out;
  out.reserve(sql.size() + 16 * schema.size());
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '@' && i + 1 < sql.size() && sql[i + 1] == '.') {
      out.append(schema);
    } else {
      out.push_back(sql[i]);
    }
  }
  return out;
}

// Spliced into SQL as an identifier, so held to the plain lowercase form
// that needs no quoting.
bool isPlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  const auto lower = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  if (!lower(name.front())) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return lower(c) || (c >= '0' && c <= '9'); });
}

std::size_t totalSize(const std::vector<UploadedFile>& files) {
  std::size_t bytes = 0;
  for (const auto& file : files) bytes += file.content.size();
  return bytes;
}

platform::Error storageError(std::string_view context, platform::Error cause) {
  return platform::wrapError(context, std::move(cause));
}

// The schema's version, 0 for one just made (its version table is made
// here too, and given its row).
platform::Result<std::int64_t> schemaVersion(pq::Connection& connection,
                                             const std::string& schema) {
  // Created only when missing: a role may own its schema without the right
  // to create schemas in the database.
  auto found = PLATFORM_TRY(
      connection.query("SELECT 1 FROM pg_namespace WHERE nspname = $1", pq::Params().text(schema)));
  if (found.size() == 0) PLATFORM_TRY(connection.execute("CREATE SCHEMA " + schema));
  PLATFORM_TRY(connection.execute(
      inSchema("CREATE TABLE IF NOT EXISTS @.schema_version (version integer NOT NULL)", schema)));
  auto versions =
      PLATFORM_TRY(connection.query(inSchema("SELECT version FROM @.schema_version", schema)));
  if (versions.size() > 0) return versions.integer(0, 0);
  PLATFORM_TRY(
      connection.execute(inSchema("INSERT INTO @.schema_version (version) VALUES (0)", schema)));
  return 0;
}

// Creates the schema when missing and brings its tables to
// kPostgresSchemaVersion, in one transaction under a lock of its own, so
// that processes starting together migrate once. A later version is
// refused, since this program cannot know what its rows mean.
platform::Result<void> migrate(pq::Connection& connection, const std::string& schema) {
  auto transaction = PLATFORM_TRY(pq::Transaction::begin(connection));
  PLATFORM_TRY(connection.query("SELECT pg_advisory_xact_lock(hashtext($1))",
                                pq::Params().text("zolvi-instance schema " + schema)));
  const auto version = PLATFORM_TRY(schemaVersion(connection, schema));
  if (version > kPostgresSchemaVersion) {
    return platform::fail("the store's schema \"" + schema + "\" is of version " +
                          std::to_string(version) + ", newer than this zolvi-instance knows (" +
                          std::to_string(kPostgresSchemaVersion) +
                          "): run the newer zolvi-instance");
  }
  for (const auto& migration : kMigrations) {
    if (migration.version <= version) continue;
    if (auto applied = connection.execute(inSchema(migration.sql, schema)); !applied) {
      return std::unexpected(platform::wrapError(
          "cannot bring the schema to version " + std::to_string(migration.version),
          applied.error()));
    }
    PLATFORM_TRY(connection.query(inSchema("UPDATE @.schema_version SET version = $1", schema),
                                  pq::Params().integer(migration.version)));
  }
  return transaction.commit();
}

// A connection for the store's statements. A change holds the revision's
// lock, which every other process's changes wait for: should this process
// stop in the middle of one (a frozen machine, a network gone without a
// word), the server ends its session after a minute instead of letting the
// lock hold for as long as its keepalives take.
platform::Result<pq::Connection> connectStore(const std::string& conninfo) {
  auto connection = PLATFORM_TRY(pq::Connection::open(conninfo));
  PLATFORM_TRY(connection.execute("SET idle_in_transaction_session_timeout = '60s'"));
  return connection;
}

// A connection for a download's reader, which the listener's one thread
// reads: one read may block that thread for a few seconds, never for
// minutes. The server cancels a statement after 5 s (a chunk takes
// milliseconds); a server that went away unseen is given up when what was
// sent stays unacknowledged for 5 s (tcp_user_timeout, Linux), or, while an
// answer is awaited, when keepalive probes (after 2 s of silence, a second
// apart) go unanswered: within about 7 s. A server process that hangs on a
// machine that still acknowledges is bounded by none of these: the reader's
// own deadline on each read ahead is.
platform::Result<pq::Connection> connectReader(const std::string& conninfo) {
  static constexpr std::array<pq::Connection::Setting, 4> kSettings = {
      {{"tcp_user_timeout", "5000"},
       {"keepalives_idle", "2"},
       {"keepalives_interval", "1"},
       {"keepalives_count", "3"}}};
  auto connection = PLATFORM_TRY(pq::Connection::open(conninfo, kSettings));
  PLATFORM_TRY(connection.run(
      "SET idle_in_transaction_session_timeout = '60s'; SET statement_timeout = '5s'"));
  return connection;
}

// A data-modifying part of a statement whose `gone` part deleted function
// files' rows: the blobs of their digests that no other function names,
// and that are not among the new digests ($N, a text array), go too. The
// statement sees the rows as they were before it, the deleted ones
// included: hence the other functions' rows only.
std::string droppingUnreferenced(const std::string& schema, std::string_view slug,
                                 std::string_view keep) {
  std::string sql = "dropped AS (DELETE FROM " + schema +
                    ".blobs b WHERE b.digest IN (SELECT digest FROM gone) AND NOT EXISTS "
                    "(SELECT 1 FROM " +
                    schema + ".function_files o WHERE o.digest = b.digest AND o.slug <> " +
                    std::string(slug) + ")";
  if (!keep.empty()) sql += " AND b.digest <> ALL (" + std::string(keep) + "::text[])";
  return sql + ")";
}

std::vector<std::string> digestsOf(const std::vector<UploadedFile>& files) {
  std::vector<std::string> digests;
  digests.reserve(files.size());
  for (const auto& file : files) digests.push_back(sha256Hex(file.content));
  return digests;
}

// Digests as a text array's literal (hexadecimal digits only).
std::string digestArray(const std::vector<std::string>& digests) {
  std::string array = "{";
  for (const auto& digest : digests) {
    if (array.size() > 1) array.push_back(',');
    array.append(digest);
  }
  array.push_back('}');
  return array;
}

// The change hints through a connection that does nothing but LISTEN.
class PostgresChangeFeed final : public ChangeFeed {
 public:
  static platform::Result<std::unique_ptr<PostgresChangeFeed>> open(std::string conninfo) {
    std::array<int, 2> pipe{};
    if (::pipe2(pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      return std::unexpected(platform::systemError("pipe", errno));
    }
    std::unique_ptr<PostgresChangeFeed> feed(new PostgresChangeFeed(
        std::move(conninfo), platform::UniqueFd(pipe[0]), platform::UniqueFd(pipe[1])));
    auto connection = feed->listen();
    if (!connection) return std::unexpected(connection.error());
    feed->connection_ = std::move(*connection);
    return feed;
  }

  platform::Result<FeedEvent> wait(std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    // Far enough for any caller, near enough that the deadline cannot
    // overflow the clock; poll waits in slices that fit its int.
    constexpr auto kLongestWait = std::chrono::hours(24 * 365 * 100);
    constexpr auto kSlice = std::chrono::milliseconds(60000);
    const auto deadline = Clock::now() + std::min<std::chrono::milliseconds>(timeout, kLongestWait);
    if (interrupted_) return FeedEvent::kTimedOut;
    if (!connection_ || !connection_->healthy()) return listenAgain();
    while (true) {
      if (drained()) return FeedEvent::kNotified;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return FeedEvent::kTimedOut;
      std::array<pollfd, 2> watched = {
          {{PQsocket(connection_->handle()), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}}};
      const int ready =
          ::poll(watched.data(), watched.size(), static_cast<int>(std::min(left, kSlice).count()));
      if (ready < 0 && errno != EINTR) {
        return std::unexpected(platform::systemError("wait for the store's hints", errno));
      }
      if (interrupted_) return FeedEvent::kTimedOut;
      if (ready > 0 && watched[0].revents != 0) {
        if (PQconsumeInput(connection_->handle()) == 0 || !connection_->healthy()) {
          return listenAgain();
        }
      }
    }
  }

  void interrupt() override {
    interrupted_ = true;
    const char byte = 1;
    (void)!::write(wakeWrite_.get(), &byte, 1);
  }

 private:
  PostgresChangeFeed(std::string conninfo, platform::UniqueFd wakeRead,
                     platform::UniqueFd wakeWrite)
      : conninfo_(std::move(conninfo)),
        wakeRead_(std::move(wakeRead)),
        wakeWrite_(std::move(wakeWrite)) {}

  platform::Result<pq::Connection> listen() {
    auto connection = PLATFORM_TRY(pq::Connection::open(conninfo_));
    PLATFORM_TRY(connection.execute(std::string("LISTEN ") + kChangeChannel));
    return connection;
  }

  // The connection was lost: hints may have been missed meanwhile.
  platform::Result<FeedEvent> listenAgain() {
    connection_.reset();
    auto connection = listen();
    if (!connection) {
      return std::unexpected(platform::wrapError("the store's change feed cannot listen again yet",
                                                 connection.error()));
    }
    connection_ = std::move(*connection);
    return FeedEvent::kReconnected;
  }

  // Takes every hint that arrived; true when there was one.
  bool drained() {
    bool any = false;
    while (PGnotify* notice = PQnotifies(connection_->handle())) {
      PQfreemem(notice);
      any = true;
    }
    return any;
  }

  std::string conninfo_;
  std::optional<pq::Connection> connection_;
  platform::UniqueFd wakeRead_;
  platform::UniqueFd wakeWrite_;
  std::atomic<bool> interrupted_ = false;
};

}  // namespace

// A change's transaction. It starts by raising the revision, whose row lock
// makes the changes of every other process wait for this one to end, so
// they follow one another, and by queueing the new revision's hint, which
// the commit sends (a change rolled back sends none). Its statements go to
// the server together, BEGIN and the raise with the first of them, COMMIT
// with the last: a change without a step between takes one round trip.
// Dropped uncommitted, it rolls back.
class PostgresStore::Change {
 public:
  static platform::Result<Change> begin(PostgresStore& store) {
    auto* connection = PLATFORM_TRY(store.connected());
    // Lost while idle (a restart of the server): seen before anything of
    // the change is sent, so it starts on a new connection.
    if (!connection->healthyAfterIdle()) {
      store.connection_.reset();
      connection = PLATFORM_TRY(store.connected());
    }
    return Change(store, *connection);
  }
  Change(Change&& other) noexcept
      : store_(other.store_),
        connection_(std::exchange(other.connection_, nullptr)),
        begun_(other.begun_) {}
  Change& operator=(Change&&) = delete;
  ~Change() {
    if (connection_ != nullptr && connection_->healthy() && connection_->inTransaction()) {
      (void)connection_->execute("ROLLBACK");
    }
  }

  // Runs the statements, the rows of each in order; the change stays open.
  platform::Result<std::vector<pq::Rows>> exchange(std::vector<pq::Statement> statements) {
    return run(std::move(statements), false);
  }
  // Runs the statements and commits, in one exchange.
  platform::Result<std::vector<pq::Rows>> commit(std::vector<pq::Statement> statements = {}) {
    statements.push_back({"COMMIT", {}});
    return run(std::move(statements), true);
  }
  // For statements one at a time, once an exchange began the change.
  pq::Connection& connection() { return *connection_; }

 private:
  Change(PostgresStore& store, pq::Connection& connection)
      : store_(&store), connection_(&connection) {}

  platform::Result<std::vector<pq::Rows>> run(std::vector<pq::Statement> statements, bool commits) {
    const bool first = !begun_;
    if (first) {
      // The hint is queued with the revision: the server sends it when the
      // transaction commits, never when it rolls back.
      statements.insert(statements.begin(), {{"BEGIN", {}},
                                             {"UPDATE " + store_->table("revision") +
                                                  " SET value = value + 1 RETURNING value, "
                                                  "pg_notify('" +
                                                  kChangeChannel + "', value::text)",
                                              {}}});
    }
    auto answers = sendAll(statements);
    if (!answers && first && !commits && !connection_->healthy()) {
      // Lost before anything was kept: once more on a new connection. The
      // change lets go of the lost one first, so that it never touches it
      // again should no new one be made.
      connection_ = nullptr;
      store_->connection_.reset();
      connection_ = PLATFORM_TRY(store_->connected());
      answers = sendAll(statements);
    }
    if (!answers) {
      if (commits && !connection_->healthy()) {
        return std::unexpected(platform::wrapError(
            "the change may or may not have been kept (its commit got no answer)",
            answers.error()));
      }
      return answers;
    }
    if (first) {
      if ((*answers)[1].size() != 1) return platform::fail("the store's schema has no revision");
      answers->erase(answers->begin(), answers->begin() + 2);
      begun_ = true;
    }
    if (commits) answers->pop_back();
    return answers;
  }

  platform::Result<std::vector<pq::Rows>> sendAll(const std::vector<pq::Statement>& statements) {
    auto answers = [&]() -> platform::Result<std::vector<pq::Rows>> {
      auto pipeline = PLATFORM_TRY(pq::Pipeline::enter(*connection_));
      return pipeline.exchange(statements);
    }();
    store_->answered_ = connection_->healthy();
    return answers;
  }

  PostgresStore* store_;
  pq::Connection* connection_;
  bool begun_ = false;
};

// One download's files as of its transaction's snapshot, on a connection
// of its own that no other thread uses: the listener's thread may read it
// while the store's connection serves other requests. It counts among the
// open readers while it lives; closing the connection ends the transaction.
class PostgresStore::PieceReader final : public StoredFiles {
 public:
  PieceReader(pq::Connection connection, ReaderSlot slot, std::string statement)
      : connection_(std::move(connection)),
        slot_(std::move(slot)),
        statement_(std::move(statement)) {}
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  pq::Connection& connection() { return connection_; }
  void add(Entry entry, std::string digest) {
    entries_.push_back(std::move(entry));
    digests_.push_back(std::move(digest));
  }

  const std::vector<Entry>& entries() const override { return entries_; }
  // The chunk read ahead, held until it is handed out whole.
  std::uint64_t heldBytes() const override { return chunk_ ? chunkBytes().size() : 0; }

  // Each statement reads ahead a chunk of up to kPiece bytes, handed out in
  // the pieces asked for: a download costs a round trip per chunk, not per
  // piece, and libpq's buffers, as large as the largest message, stay that
  // small.
  platform::Result<std::size_t> read(std::size_t index, std::uint64_t offset,
                                     std::span<char> into) override {
    if (index >= entries_.size()) return platform::fail("no such stored file");
    const auto size = entries_[index].size;
    if (offset >= size) return std::size_t{0};
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size - offset));
    for (std::size_t done = 0; done < count;) {
      const auto at = offset + done;
      if (!holds(index, at)) PLATFORM_TRY(readAhead(index, at));
      const auto held = chunkBytes().substr(static_cast<std::size_t>(at - chunkOffset_));
      const auto length = std::min(count - done, held.size());
      std::memcpy(into.data() + done, held.data(), length);
      done += length;
      // Handed out whole: let go of it before the next is read.
      if (length == held.size()) chunk_.reset();
    }
    return count;
  }

 private:
  std::string_view chunkBytes() const { return chunk_->view(0, 0); }
  bool holds(std::size_t index, std::uint64_t offset) const {
    return chunk_ && chunkIndex_ == index && offset >= chunkOffset_ &&
           offset - chunkOffset_ < chunkBytes().size();
  }
  platform::Result<void> readAhead(std::size_t index, std::uint64_t offset) {
    chunk_.reset();
    const auto length = std::min(entries_[index].size - offset, static_cast<std::uint64_t>(kPiece));
    // substring counts from 1.
    // The listener's one thread waits here: a server that stalls while its
    // machine still answers on the network (a backend stopped, a lock
    // held), which no timeout of the server's or of the socket's sees,
    // would hold every connection and the stop with it.
    auto piece = connection_.queryWithin(statement_,
                                         pq::Params()
                                             .text(digests_[index])
                                             .integer(static_cast<std::int64_t>(offset) + 1)
                                             .integer(static_cast<std::int64_t>(length)),
                                         pq::Format::kBinary, kReadDeadline);
    if (!piece) return std::unexpected(failure(piece.error()));
    if (piece->size() != 1 || piece->view(0, 0).size() != length) {
      return platform::fail("a stored file changed its length while it was read");
    }
    chunk_ = std::move(*piece);
    chunkIndex_ = index;
    chunkOffset_ = offset;
    return {};
  }

  platform::Error failure(const platform::Error& cause) const {
    if (connection_.healthy()) return storageError("failed to read a file", cause);
    if (connection_.handle() == nullptr) {
      return storageError(
          "failed to read a file: the store did not answer the download's read in time", cause);
    }
    return storageError(
        "failed to read a file: the download's connection to the store was lost (the server "
        "ends it when the download waits over a minute between two pieces)",
        cause);
  }

  // How long one read ahead may wait for the server.
  static constexpr std::chrono::milliseconds kReadDeadline{5000};

  pq::Connection connection_;
  ReaderSlot slot_;        // among the open readers while it lives
  std::string statement_;  // a piece of one blob: digest, offset from 1, length
  std::vector<Entry> entries_;
  std::vector<std::string> digests_;
  // The chunk read ahead: its rows, of entry chunkIndex_ from chunkOffset_.
  std::optional<pq::Rows> chunk_;
  std::size_t chunkIndex_ = 0;
  std::uint64_t chunkOffset_ = 0;
};

platform::Result<std::unique_ptr<PostgresStore>> PostgresStore::open(
    const PostgresSettings& settings, Clock clock) {
  if (!isPlainIdentifier(settings.schema)) {
    return platform::fail("the store's schema name \"" + settings.schema +
                          "\" is not of lowercase letters, digits and _ (at most 63, not "
                          "starting with a digit)");
  }
  const auto failed = [&](const platform::Error& cause) {
    return std::unexpected(
        storageError("failed to open the store's schema \"" + settings.schema + "\"", cause));
  };
  auto connection = connectStore(settings.connection);
  if (!connection) return failed(connection.error());
  if (auto migrated = migrate(*connection, settings.schema); !migrated) {
    return failed(migrated.error());
  }
  return std::unique_ptr<PostgresStore>(
      new PostgresStore(settings, std::move(*connection), std::move(clock)));
}

platform::Result<pq::Connection*> PostgresStore::connected() {
  if (connection_ && connection_->healthy()) return &*connection_;
  connection_.reset();
  auto made = connectStore(settings_.connection);
  answered_ = made.has_value();
  if (!made) return std::unexpected(made.error());
  connection_ = std::move(*made);
  return &*connection_;
}

// A large content a piece at a time: libpq's buffers and results then
// hold one piece, not another copy or two of the whole.
platform::Result<void> PostgresStore::readInPieces(pq::Connection& connection,
                                                   const std::string& digest, std::int64_t length,
                                                   std::string& content) {
  content.reserve(static_cast<std::size_t>(length));
  const auto statement =
      "SELECT substring(content FROM $2 FOR $3) FROM " + table("blobs") + " WHERE digest = $1";
  for (std::int64_t offset = 1; offset <= length; offset += kPiece) {
    auto piece = PLATFORM_TRY(connection.query(
        statement, pq::Params().text(digest).integer(offset).integer(kPiece), pq::Format::kBinary));
    if (piece.size() != 1) return platform::fail("a file's content vanished while it was read");
    content.append(piece.view(0, 0));
  }
  if (content.size() != static_cast<std::size_t>(length)) {
    return platform::fail("a file's content was shorter than its length");
  }
  return {};
}

void PostgresStore::letGoOfLargeBuffers(std::size_t bytes) {
  if (bytes >= kLargeTransfer) connection_.reset();
}

template <typename Read>
auto PostgresStore::reading(const Read& read) -> decltype(read(std::declval<pq::Connection&>())) {
  auto* connection = PLATFORM_TRY(connected());
  auto result = read(*connection);
  answered_ = connection->healthy();
  if (result || connection->healthy()) return result;
  connection_.reset();
  connection = PLATFORM_TRY(connected());
  result = read(*connection);
  answered_ = connection->healthy();
  return result;
}

platform::Result<void> PostgresStore::ping() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A change in progress: its last exchange tells.
    if (answered_) return {};
    return platform::fail("the store did not answer its last exchange");
  }
  if (connection_ && !connection_->healthyAfterIdle()) connection_.reset();
  if (auto made = connected(); !made) {
    return std::unexpected(storageError("the store does not answer", made.error()));
  }
  answered_ = true;
  return {};
}

platform::Result<std::vector<FunctionRecord>> PostgresStore::listFunctions() {
  std::lock_guard lock(mutex_);
  auto listed =
      reading([&](pq::Connection& connection) -> platform::Result<std::vector<FunctionRecord>> {
        auto rows =
            PLATFORM_TRY(connection.query("SELECT " + std::string(kFunctionColumns) + " FROM " +
                                          table("functions") + " ORDER BY slug COLLATE \"C\""));
        std::vector<FunctionRecord> functions;
        functions.reserve(static_cast<std::size_t>(rows.size()));
        for (int row = 0; row < rows.size(); ++row) functions.push_back(readFunction(rows, row));
        return functions;
      });
  if (!listed) return std::unexpected(storageError("failed to list functions", listed.error()));
  return listed;
}

platform::Result<std::optional<FunctionRecord>> PostgresStore::findOn(pq::Connection& connection,
                                                                      const std::string& slug) {
  auto rows = PLATFORM_TRY(connection.query("SELECT " + std::string(kFunctionColumns) + " FROM " +
                                                table("functions") + " WHERE slug = $1",
                                            pq::Params().text(slug)));
  if (rows.size() == 0) return std::optional<FunctionRecord>();
  return readFunction(rows, 0);
}

platform::Result<std::optional<FunctionRecord>> PostgresStore::findFunction(
    const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto found = reading([&](pq::Connection& connection) { return findOn(connection, slug); });
  if (!found) return std::unexpected(storageError("failed to read a function", found.error()));
  return found;
}

platform::Result<void> PostgresStore::saveFunction(pq::Connection& connection,
                                                   const FunctionRecord& record) {
  pq::Params params;
  params.text(record.id).text(record.slug).text(record.name).text(record.status);
  params.integer(record.version).integer(record.createdAt).integer(record.updatedAt);
  params.boolean(record.verifyJwt).text(record.entrypointPath);
  if (record.importMapPath) {
    params.text(*record.importMapPath);
  } else {
    params.null();
  }
  auto saved = connection.query(
      "INSERT INTO " + table("functions") + " (" + std::string(kFunctionColumns) +
          ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT (slug) DO UPDATE SET "
          "name = excluded.name, status = excluded.status, version = excluded.version, "
          "updated_at = excluded.updated_at, verify_jwt = excluded.verify_jwt, "
          "entrypoint_path = excluded.entrypoint_path, import_map_path = excluded.import_map_path",
      params);
  if (!saved) return std::unexpected(storageError("failed to save the function", saved.error()));
  return {};
}

platform::Result<DeployOutcome> PostgresStore::deploy(const DeployRequest& request,
                                                      bool manageFolder) {
  std::lock_guard lock(mutex_);
  const auto failed = [](const platform::Error& cause) {
    return std::unexpected(storageError("failed to deploy", cause));
  };
  auto id = newUuid();
  if (!id) return failed(id.error());
  const auto digests = digestsOf(request.files);
  const auto kept = digestArray(digests);
  // The function saved, as a new one or the next version of the one there,
  // its previous files' rows dropped and the blobs only they named, in one
  // statement; then the new files, and all with the commit in one exchange.
  std::vector<pq::Statement> statements;
  statements.push_back(
      {"WITH gone AS (DELETE FROM " + table("function_files") +
           " WHERE slug = $2 RETURNING digest), saved AS (INSERT INTO " + table("functions") +
           " AS f (" + std::string(kFunctionColumns) +
           ") VALUES ($1, $2, $3, 'ACTIVE', 1, $4, $4, $5, $6, NULL) ON CONFLICT (slug) DO UPDATE "
           "SET name = excluded.name, version = f.version + 1, updated_at = excluded.updated_at, "
           "verify_jwt = excluded.verify_jwt, "
           "entrypoint_path = excluded.entrypoint_path RETURNING " +
           std::string(kFunctionColumns) + "), " +
           droppingUnreferenced(settings_.schema, "$2", "$7") + " SELECT * FROM saved",
       pq::Params()
           .text(*id)
           .text(request.slug)
           .text(request.name)
           .integer(clock_())
           .boolean(request.verifyJwt)
           .text(request.entrypointPath)
           .text(kept)});
  for (auto& statement : fileStatements(request.slug, request.files, digests)) {
    statements.push_back(std::move(statement));
  }
  if (manageFolder) statements.push_back(managedStatement(request.slug, true));
  DeployOutcome outcome;
  {
    // Ended before the connection may be let go of.
    auto change = Change::begin(*this);
    if (!change) return failed(change.error());
    auto answers = change->commit(std::move(statements));
    if (!answers) return failed(answers.error());
    outcome.function = readFunction(answers->front(), 0);
  }
  // An existing function's row only ever gets a later version.
  outcome.created = outcome.function.version == 1;
  letGoOfLargeBuffers(totalSize(request.files));
  return outcome;
}

std::vector<pq::Statement> PostgresStore::fileStatements(
    const std::string& slug, const std::vector<UploadedFile>& files,
    const std::vector<std::string>& digests) const {
  // Each blob and its file's row in one statement, several files to a
  // statement up to a bound: the contents go to the server once, straight
  // from the request's memory.
  std::vector<pq::Statement> statements;
  std::size_t next = 0;
  while (next < files.size()) {
    std::string blobs;
    std::string rows;
    pq::Params params;
    params.text(slug);
    std::size_t bytes = 0;
    const std::size_t first = next;
    while (next < files.size() && next - first < kFilesPerStatement &&
           (next == first || bytes + files[next].content.size() <= kBytesPerStatement)) {
      const auto& file = files[next];
      // Each piece appended on its own: g++ 12's -Wrestrict misreads a chain
      // of "(" + std::string + ... in an optimised build.
      const auto placeholders = [&](std::string& list, std::initializer_list<int> offsets,
                                    bool withSlug) {
        list.append(list.empty() ? "(" : ", (");
        if (withSlug) list.append("$1, ");
        const char* separator = "";
        for (const int offset : offsets) {
          list.append(separator).append("$").append(std::to_string(params.size() + offset));
          separator = ", ";
        }
        list.append(")");
      };
      placeholders(blobs, {2, 4}, false);
      placeholders(rows, {1, 2, 3}, true);
      params.integer(static_cast<std::int64_t>(next))
          .text(digests[next])
          .bytes(file.name)
          .bytes(file.content);
      bytes += file.content.size();
      ++next;
    }
    std::string statement = "WITH blob AS (INSERT INTO " + table("blobs");
    statement.append(" (digest, content) VALUES ").append(blobs);
    statement.append(" ON CONFLICT (digest) DO NOTHING) INSERT INTO ")
        .append(table("function_files"));
    statement.append(" (slug, position, digest, name) VALUES ").append(rows);
    statements.push_back({std::move(statement), std::move(params)});
  }
  return statements;
}

platform::Result<void> PostgresStore::storeFilesOn(pq::Connection& connection,
                                                   const std::string& slug,
                                                   const std::vector<UploadedFile>& files) {
  for (const auto& statement : fileStatements(slug, files, digestsOf(files))) {
    auto stored = connection.query(statement.sql, statement.params);
    if (!stored) return std::unexpected(storageError("failed to store a file", stored.error()));
  }
  return {};
}

platform::Result<bool> PostgresStore::deleteFunction(const std::string& slug) {
  std::lock_guard lock(mutex_);
  const auto failed = [](const platform::Error& cause) {
    return std::unexpected(storageError("failed to delete the function", cause));
  };
  auto change = Change::begin(*this);
  if (!change) return failed(change.error());
  std::vector<pq::Statement> statements;
  statements.push_back({"WITH gone AS (DELETE FROM " + table("function_files") +
                            " WHERE slug = $1 RETURNING digest), deleted AS (DELETE FROM " +
                            table("functions") + " WHERE slug = $1 RETURNING slug), " +
                            droppingUnreferenced(settings_.schema, "$1", "") +
                            " SELECT count(*) FROM deleted",
                        pq::Params().text(slug)});
  auto deleted = change->exchange(std::move(statements));
  if (!deleted) return failed(deleted.error());
  // Nothing to delete: the change is dropped, and the revision with it.
  if (deleted->front().integer(0, 0) == 0) return false;
  if (auto committed = change->commit(); !committed) return failed(committed.error());
  return true;
}

// A function's files: one statement when every content comes with the
// list, so one snapshot; `inPieces` when a large one is read in pieces, by
// statements that a snapshot of the caller's holds together. No row: no
// function; one row without a name: a function without files.
platform::Result<PostgresStore::FilesRead> PostgresStore::readFilesOn(pq::Connection& connection,
                                                                      const std::string& slug,
                                                                      bool inPieces) {
  auto rows = PLATFORM_TRY(connection.query(
      "SELECT fi.name, fi.digest, length(b.content), CASE WHEN length(b.content) <= $2 THEN "
      "b.content END FROM " +
          table("functions") + " fn LEFT JOIN " + table("function_files") +
          " fi ON fi.slug = fn.slug LEFT JOIN " + table("blobs") +
          " b ON b.digest = fi.digest WHERE fn.slug = $1 ORDER BY fi.position",
      pq::Params().text(slug).integer(kPiece), pq::Format::kBinary));
  FilesRead read;
  read.found = rows.size() > 0;
  if (!read.found || rows.isNull(0, 0)) return read;
  read.files.reserve(static_cast<std::size_t>(rows.size()));
  for (int row = 0; row < rows.size(); ++row) {
    auto& file = read.files.emplace_back(UploadedFile{rows.text(row, 0), {}});
    if (!rows.isNull(row, 3)) {
      file.content = rows.text(row, 3);
    } else if (!inPieces) {
      read.whole = false;
      return read;
    } else {
      PLATFORM_TRY(readInPieces(connection, rows.text(row, 1), rows.integer(row, 2), file.content));
    }
  }
  return read;
}

platform::Result<std::optional<std::vector<UploadedFile>>> PostgresStore::filesOn(
    pq::Connection& connection, const std::string& slug) {
  auto read = PLATFORM_TRY(readFilesOn(connection, slug, false));
  if (!read.whole) {
    // A delete between the pieces' statements would leave a function
    // without its files: they all read one snapshot.
    auto snapshot = PLATFORM_TRY(
        pq::Transaction::begin(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    read = PLATFORM_TRY(readFilesOn(connection, slug, true));
    PLATFORM_TRY(snapshot.commit());
  }
  if (!read.found) return std::nullopt;
  return std::move(read.files);
}

platform::Result<std::optional<std::vector<UploadedFile>>> PostgresStore::functionFiles(
    const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto read = reading([&](pq::Connection& connection) { return filesOn(connection, slug); });
  if (!read) return std::unexpected(storageError("failed to read files", read.error()));
  if (*read) letGoOfLargeBuffers(totalSize(**read));
  return read;
}

platform::Result<std::optional<std::unique_ptr<StoredFiles>>> PostgresStore::openFunctionFiles(
    const std::string& slug) {
  auto slot = ReaderSlot::take(pieceReaders_, kMaxPostgresPieceReaders);
  if (!slot) return Store::openFunctionFiles(slug);
  auto connection = connectReader(settings_.connection);
  if (!connection) {
    // The server may refuse more sessions, not the store's own: the files
    // are read whole on that one instead.
    return Store::openFunctionFiles(slug);
  }
  auto reader = std::make_unique<PieceReader>(
      std::move(*connection), std::move(*slot),
      "SELECT substring(content FROM $2 FOR $3) FROM " + table("blobs") + " WHERE digest = $1");
  const auto failed = [](const platform::Error& cause) {
    return std::unexpected(storageError("failed to read files", cause));
  };
  // The snapshot is taken by the first statement after BEGIN: the list,
  // whose sizes come from the blobs' headers, not their contents.
  auto& on = reader->connection();
  if (auto begun = on.execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun) {
    return failed(begun.error());
  }
  auto rows = on.query("SELECT fi.name, octet_length(b.content), fi.digest FROM " +
                           table("functions") + " fn LEFT JOIN " + table("function_files") +
                           " fi ON fi.slug = fn.slug LEFT JOIN " + table("blobs") +
                           " b ON b.digest = fi.digest WHERE fn.slug = $1 ORDER BY fi.position",
                       pq::Params().text(slug), pq::Format::kBinary);
  if (!rows) return failed(rows.error());
  // No row: no function; one row without a name: a function without files.
  if (rows->size() == 0) return std::nullopt;
  for (int row = 0; row < rows->size() && !rows->isNull(row, 0); ++row) {
    reader->add({rows->text(row, 0), static_cast<std::uint64_t>(rows->integer(row, 1))},
                rows->text(row, 2));
  }
  return std::unique_ptr<StoredFiles>(std::move(reader));
}

platform::Result<std::vector<SecretRecord>> PostgresStore::listSecrets() {
  std::lock_guard lock(mutex_);
  auto listed =
      reading([&](pq::Connection& connection) -> platform::Result<std::vector<SecretRecord>> {
        auto rows =
            PLATFORM_TRY(connection.query("SELECT name, digest, updated_at FROM " +
                                          table("secrets") + " ORDER BY name COLLATE \"C\""));
        std::vector<SecretRecord> secrets;
        secrets.reserve(static_cast<std::size_t>(rows.size()));
        for (int row = 0; row < rows.size(); ++row) {
          secrets.push_back(SecretRecord{rows.text(row, 0), rows.text(row, 1), rows.text(row, 2)});
        }
        return secrets;
      });
  if (!listed) return std::unexpected(storageError("failed to list secrets", listed.error()));
  return listed;
}

platform::Result<void> PostgresStore::putSecrets(const std::vector<SecretRecord>& secrets,
                                                 const SecretsStep& alsoStore) {
  std::lock_guard lock(mutex_);
  const auto failed = [](platform::Error cause) {
    return std::unexpected(storageError("failed to save the secrets", std::move(cause)));
  };
  const std::string upsert =
      "INSERT INTO " + table("secrets") +
      " (name, digest, updated_at) VALUES ($1, $2, $3) ON CONFLICT (name) "
      "DO UPDATE SET digest = excluded.digest, updated_at = excluded.updated_at";
  std::vector<pq::Statement> statements;
  statements.reserve(secrets.size());
  for (const auto& secret : secrets) {
    statements.push_back(
        {upsert, pq::Params().text(secret.name).text(secret.digest).text(secret.updatedAt)});
  }
  auto change = Change::begin(*this);
  if (!change) return failed(change.error());
  if (auto saved = change->exchange(std::move(statements)); !saved) return failed(saved.error());
  if (alsoStore) PLATFORM_TRY(alsoStore());
  if (auto committed = change->commit(); !committed) return failed(committed.error());
  return {};
}

platform::Result<std::int64_t> PostgresStore::deleteSecrets(const std::vector<std::string>& names,
                                                            const SecretsStep& alsoRemove) {
  std::lock_guard lock(mutex_);
  const auto failed = [](platform::Error cause) {
    return std::unexpected(storageError("failed to delete the secrets", std::move(cause)));
  };
  const std::string remove = "DELETE FROM " + table("secrets") + " WHERE name = $1";
  std::vector<pq::Statement> statements;
  statements.reserve(names.size());
  for (const auto& name : names) statements.push_back({remove, pq::Params().text(name)});
  auto change = Change::begin(*this);
  if (!change) return failed(change.error());
  auto deleted = change->exchange(std::move(statements));
  if (!deleted) return failed(deleted.error());
  std::int64_t removed = 0;
  for (const auto& rows : *deleted) removed += rows.affected();
  if (alsoRemove) PLATFORM_TRY(alsoRemove());
  // Nothing removed: the change is dropped, and the revision with it.
  if (removed == 0) return removed;
  if (auto committed = change->commit(); !committed) return failed(committed.error());
  return removed;
}

pq::Statement PostgresStore::managedStatement(const std::string& slug, bool managed,
                                              std::int64_t identity) const {
  if (!managed) {
    return {"DELETE FROM " + table("managed_folders") + " WHERE slug = $1",
            pq::Params().text(slug)};
  }
  return {"INSERT INTO " + table("managed_folders") +
              " (slug, identity) VALUES ($1, $2) ON CONFLICT (slug) DO NOTHING",
          pq::Params().text(slug).integer(identity)};
}

platform::Result<std::vector<std::string>> PostgresStore::managedFolders() {
  std::lock_guard lock(mutex_);
  auto listed =
      reading([&](pq::Connection& connection) -> platform::Result<std::vector<std::string>> {
        auto rows = PLATFORM_TRY(connection.query("SELECT slug FROM " + table("managed_folders") +
                                                  " ORDER BY slug COLLATE \"C\""));
        std::vector<std::string> slugs;
        slugs.reserve(static_cast<std::size_t>(rows.size()));
        for (int row = 0; row < rows.size(); ++row) slugs.push_back(rows.text(row, 0));
        return slugs;
      });
  if (!listed)
    return std::unexpected(storageError("failed to list managed folders", listed.error()));
  return listed;
}

platform::Result<bool> PostgresStore::folderManaged(const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto found = reading([&](pq::Connection& connection) -> platform::Result<bool> {
    auto rows = PLATFORM_TRY(connection.query(
        "SELECT 1 FROM " + table("managed_folders") + " WHERE slug = $1", pq::Params().text(slug)));
    return rows.size() > 0;
  });
  if (!found)
    return std::unexpected(storageError("failed to read the managed folders", found.error()));
  return found;
}

platform::Result<void> PostgresStore::setFolderManaged(const std::string& slug, bool managed) {
  std::lock_guard lock(mutex_);
  const auto failed = [](const platform::Error& cause) {
    return std::unexpected(storageError("failed to record a managed folder", cause));
  };
  std::vector<pq::Statement> statements;
  statements.push_back(managedStatement(slug, managed));
  auto change = Change::begin(*this);
  if (!change) return failed(change.error());
  if (auto committed = change->commit(std::move(statements)); !committed) {
    return failed(committed.error());
  }
  return {};
}

platform::Result<void> PostgresStore::setFolderIdentity(const std::string& slug,
                                                        std::int64_t identity) {
  std::lock_guard lock(mutex_);
  // One statement that gives the same row however often it runs: like a
  // read, it may run again on a new connection.
  auto saved = reading([&](pq::Connection& connection) -> platform::Result<void> {
    PLATFORM_TRY(connection.query(
        "UPDATE " + table("managed_folders") + " SET identity = $1 WHERE slug = $2",
        pq::Params().integer(identity).text(slug)));
    return {};
  });
  if (!saved) {
    return std::unexpected(storageError("failed to record a folder's identity", saved.error()));
  }
  return {};
}

platform::Result<std::int64_t> PostgresStore::folderIdentity(const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto read = reading([&](pq::Connection& connection) -> platform::Result<std::int64_t> {
    auto rows = PLATFORM_TRY(
        connection.query("SELECT identity FROM " + table("managed_folders") + " WHERE slug = $1",
                         pq::Params().text(slug)));
    return rows.size() > 0 ? rows.integer(0, 0) : 0;
  });
  if (!read)
    return std::unexpected(storageError("failed to read the managed folders", read.error()));
  return read;
}

platform::Result<std::int64_t> PostgresStore::revision() {
  std::lock_guard lock(mutex_);
  auto read = reading([&](pq::Connection& connection) -> platform::Result<std::int64_t> {
    auto rows = PLATFORM_TRY(connection.query("SELECT value FROM " + table("revision")));
    if (rows.size() != 1) return platform::fail("the store's schema has no revision");
    return rows.integer(0, 0);
  });
  if (!read) return std::unexpected(storageError("failed to read the revision", read.error()));
  return read;
}

platform::Result<ImportSummary> PostgresStore::importFrom(Store& source) {
  std::lock_guard lock(mutex_);
  auto imported = importUnderLock(source);
  // Once its change ended: the connection's buffers grew to the largest file.
  connection_.reset();
  return imported;
}

platform::Result<ImportSummary> PostgresStore::importUnderLock(Store& source) {
  const auto failed = [](platform::Error cause) {
    return std::unexpected(storageError("failed to import", std::move(cause)));
  };
  auto change = Change::begin(*this);
  if (!change) return failed(change.error());
  std::vector<pq::Statement> counting;
  counting.push_back({"SELECT (SELECT count(*) FROM " + table("functions") +
                          ") + (SELECT count(*) FROM " + table("secrets") + ")",
                      {}});
  auto held = change->exchange(std::move(counting));
  if (!held) return failed(held.error());
  auto& connection = change->connection();
  if (held->front().integer(0, 0) != 0) {
    return platform::fail("the store's schema \"" + settings_.schema +
                          "\" already holds functions or secrets: an import goes only into an "
                          "empty store");
  }
  ImportSummary summary;
  auto functions = source.listFunctions();
  if (!functions) return failed(functions.error());
  // One function's files at a time: the whole store is never in memory.
  for (const auto& function : *functions) {
    auto files = source.functionFiles(function.slug);
    if (!files) return failed(files.error());
    if (!*files) continue;  // deleted meanwhile
    if (auto saved = saveFunction(connection, function); !saved) return failed(saved.error());
    if (auto stored = storeFilesOn(connection, function.slug, **files); !stored) {
      return failed(stored.error());
    }
    ++summary.functions;
  }
  auto folders = source.managedFolders();
  if (!folders) return failed(folders.error());
  for (const auto& slug : *folders) {
    auto identity = source.folderIdentity(slug);
    if (!identity) return failed(identity.error());
    auto saved = connection.query(
        "INSERT INTO " + table("managed_folders") +
            " (slug, identity) VALUES ($1, $2) ON CONFLICT (slug) DO UPDATE SET identity = "
            "excluded.identity",
        pq::Params().text(slug).integer(*identity));
    if (!saved) return failed(saved.error());
    ++summary.folders;
  }
  auto secrets = source.listSecrets();
  if (!secrets) return failed(secrets.error());
  for (const auto& secret : *secrets) {
    auto saved = connection.query(
        "INSERT INTO " + table("secrets") + " (name, digest, updated_at) VALUES ($1, $2, $3)",
        pq::Params().text(secret.name).text(secret.digest).text(secret.updatedAt));
    if (!saved) return failed(saved.error());
    ++summary.secrets;
  }
  if (auto committed = change->commit(); !committed) return failed(committed.error());
  return summary;
}

platform::Result<std::unique_ptr<ChangeFeed>> PostgresStore::openChangeFeed() const {
  auto feed = PostgresChangeFeed::open(settings_.connection);
  if (!feed)
    return std::unexpected(storageError("failed to listen to the store's changes", feed.error()));
  return std::unique_ptr<ChangeFeed>(std::move(*feed));
}

}  // namespace zolvi::instance
