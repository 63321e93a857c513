#include "instance/store/sqlite_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "instance/store/uuid.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {
namespace {

// This runs at each open, so every statement must be harmless on tables that already exist.
// Changing a column here would reach new databases only; a change of shape belongs in kMigrations.
// function_files has a two-column primary key and so keeps SQLite's implicit rowid, by which file
// contents are opened as blobs.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS functions (
  slug TEXT PRIMARY KEY NOT NULL,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  status TEXT NOT NULL,
  version INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  verify_jwt INTEGER NOT NULL,
  entrypoint_path TEXT NOT NULL,
  import_map_path TEXT
);
CREATE TABLE IF NOT EXISTS function_files (
  slug TEXT NOT NULL REFERENCES functions(slug) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  content BLOB NOT NULL,
  PRIMARY KEY (slug, position)
);
CREATE TABLE IF NOT EXISTS managed_folders (
  slug TEXT PRIMARY KEY NOT NULL
);
CREATE TABLE IF NOT EXISTS secrets (
  name TEXT PRIMARY KEY NOT NULL,
  digest TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// The order matters in three places: readFunction reads these columns by index from 0, deploy
// binds its values by index from 1, and every SELECT of a whole function uses this list. Version,
// for instance, is column 4 when read and parameter 5 when bound.
constexpr std::string_view kFunctionColumns =
    "id, slug, name, status, version, created_at, updated_at, verify_jwt, entrypoint_path, "
    "import_map_path";

// The statement must stand on a row, that is, its last step returned true. SQLite has no boolean
// type, so verify_jwt is an integer and anything but 0 reads as true; only the import map path may
// be NULL.
FunctionRecord readFunction(const sqlite::Statement& row) {
  return FunctionRecord{row.text(0),    row.text(1),        row.text(2),    row.text(3),
                        row.integer(4), row.integer(5),     row.integer(6), row.integer(7) != 0,
                        row.text(8),    row.optionalText(9)};
}

// What each version adds to the one before; version 1 is kSchema, the
// tables of the databases written before the schema had a version.
struct Migration {
  std::int64_t version;
  std::string_view sql;
};
// Entries must stay in ascending order, since migrate applies them as they stand and the last one
// applied sets the recorded version. An entry that has shipped must keep its text, because
// databases already past it do not run it again. The first entry writes version 1 into its new
// table, and migrate raises that to 2 straight after.
constexpr std::array<Migration, 2> kMigrations = {{
    {2, R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (1);
CREATE TABLE revision (value INTEGER NOT NULL);
INSERT INTO revision (value) VALUES (0);
)sql"},
    // The identity of the folder the instance wrote, 0 while unknown:
    // a folder of that name placed there by hand is never taken for it.
    {3, "ALTER TABLE managed_folders ADD COLUMN identity INTEGER NOT NULL DEFAULT 0"},
}};
// Adding a migration without raising kSchemaVersion, or the reverse, stops the build here;
// otherwise a database could be marked with a version that the next open refuses.
static_assert(kMigrations.back().version == kSchemaVersion);

// The name is bound as a parameter, and the one possible row answers the question: step gives true
// when the table exists and false when the query comes back empty.
platform::Result<bool> hasTable(sqlite::Database& db, std::string_view name) {
  auto statement = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, std::string(name));
  return statement->step();
}

// Brings the schema to kSchemaVersion in one transaction: a new database is
// made at version 1 and brought up like any other; one of an earlier version
// keeps its rows and gets what the versions since added. A later version is
// refused, since this program cannot know what its rows mean.
platform::Result<void> migrate(sqlite::Database& db, const std::string& path) {
  // Everything up to the commit belongs to this transaction, the creation of the tables included,
  // so a migration that fails halfway is not committed and the next open starts again from the old
  // version.
  auto transaction = sqlite::Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto created = db.execute(kSchema); !created) return created;
  auto versioned = hasTable(db, "schema_version");
  if (!versioned) return std::unexpected(versioned.error());
  // Without a schema_version table the database is either new or from before versions were
  // recorded. Both now have the version 1 tables, so both start from 1.
  std::int64_t version = 1;
  if (*versioned) {
    auto text = db.queryText("SELECT version FROM schema_version");
    if (!text) return std::unexpected(text.error());
    const auto known = std::to_string(kSchemaVersion);
    std::int64_t read = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), read);
    // The whole text must be a number: "3x" stops the parse before the end and is refused.
    // Anything below 2 is refused too, because the table first appears in the step to version 2
    // and that step commits with at least 2 in it.
    if (error != std::errc() || end != text->data() + text->size() || read < 2 ||
        read > kSchemaVersion) {
      return platform::fail("the database " + path + " has schema version " + *text +
                            ", which this zolvi-instance does not know (it knows up to " + known +
                            "); run the newer zolvi-instance");
    }
    version = read;
  }
  for (const auto& migration : kMigrations) {
    // A new database starts at 1 and runs both steps, ending at 3. One at version 2 skips the
    // first entry and only gains the identity column, and one already at 3 runs none.
    if (migration.version <= version) continue;
    if (auto applied = db.execute(migration.sql); !applied) {
      return std::unexpected(platform::wrapError(
          "cannot bring the schema to version " + std::to_string(migration.version),
          applied.error()));
    }
    // The table has a single row, so no WHERE is needed. The first migration creates the table
    // before this line first runs, which is why even a version 1 database can be updated here.
    if (auto set =
            db.execute("UPDATE schema_version SET version = " + std::to_string(migration.version));
        !set) {
      return set;
    }
  }
  return transaction->commit();
}

platform::Result<void> configure(sqlite::Database& db, const std::string& path) {
  auto mode = db.queryText("PRAGMA journal_mode=WAL");
  if (!mode) return std::unexpected(mode.error());
  // SQLite does not report an error when it cannot change the mode; it answers with the mode in
  // force. Piece readers rely on WAL to read beside the writer, so any other answer ends the open.
  if (*mode != "wal") return platform::fail("the database refused the WAL journal mode");
  // Both settings belong to the connection and are not stored in the file. Without
  // foreign_keys=ON, the REFERENCES and ON DELETE CASCADE of function_files would not be enforced
  // on a default build of SQLite.
  if (auto set = db.execute("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON"); !set) return set;
  return migrate(db, path);
}

platform::Error storageError(std::string_view context, const platform::Error& cause) {
  return platform::wrapError(context, cause);
}

// Reads pages as they are asked for: the page cache stays small, since a
// download reads each page once.
constexpr std::string_view kPieceReaderSetup = "PRAGMA query_only=ON; PRAGMA cache_size=-256";

// The files of one function as of the reader's transaction, which lasts as
// long as the reader: closing the connection ends it.
class SqliteFiles final : public StoredFiles {
 public:
  // Expects a connection whose read transaction is already open, and two lists of equal length in
  // the same order: rows[i] is the rowid of the file described by entries[i].
  SqliteFiles(sqlite::Database db, ReaderSlot slot, std::vector<Entry> entries,
              std::vector<std::int64_t> rows)
      : db_(std::move(db)),
        slot_(std::move(slot)),
        entries_(std::move(entries)),
        rows_(std::move(rows)) {}

  const std::vector<Entry>& entries() const override { return entries_; }
  // The contents stay in the database and are copied straight into the caller's buffer, so this
  // reader holds no file bytes to account for.
  std::uint64_t heldBytes() const override { return 0; }

  // Copies at most into.size() bytes from the offset and returns how many, with 0 meaning the end
  // of the file. For a file of 10 bytes and a buffer of 4, offset 8 gives min(4, 10 - 8) = 2, and
  // offset 10 gives 0. The open blob is kept between calls, so reading one file piece by piece
  // opens it once; switching back and forth between files reopens it each time.
  platform::Result<std::size_t> read(std::size_t index, std::uint64_t offset,
                                     std::span<char> into) override {
    if (index >= entries_.size()) return platform::fail("no such stored file");
    if (!blob_ || blobIndex_ != index) {
      // The old blob goes first and blobIndex_ changes only after a successful open. If opening
      // fails, blob_ stays empty and the next call tries again instead of reading from the wrong
      // file.
      blob_.reset();
      auto opened = sqlite::BlobReader::open(db_, "function_files", "content", rows_[index]);
      if (!opened) return std::unexpected(storageError("failed to read a file", opened.error()));
      // The entry's size was taken when the files were listed, and the counts below are worked out
      // from it. A blob of another length would make those reads run past its end or stop short,
      // so it is refused before it is kept.
      if (opened->size() != entries_[index].size) {
        return platform::fail("a stored file changed its length while it was read");
      }
      blob_.emplace(std::move(*opened));
      blobIndex_ = index;
    }
    const auto size = entries_[index].size;
    // This must come before the subtraction below: the sizes are unsigned, so an offset beyond the
    // end would wrap round to a huge remainder.
    if (offset >= size) return std::size_t{0};
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size - offset));
    if (auto got = blob_->read(offset, into.first(count)); !got) {
      return std::unexpected(storageError("failed to read a file", got.error()));
    }
    return count;
  }

 private:
  sqlite::Database db_;  // first: it outlives the blob
  ReaderSlot slot_;
  std::vector<Entry> entries_;
  // The rowid of each file, at the same index as its entry.
  std::vector<std::int64_t> rows_;
  // At most one blob is open at a time, the one of the file last read; it is empty until the first
  // read.
  std::optional<sqlite::BlobReader> blob_;
  // Means something only while blob_ holds a value, which is why read checks blob_ first.
  std::size_t blobIndex_ = 0;
};

// The database holds function code, which often embeds credentials: it and
// its side files are for the instance's user alone. SQLite gives the journal
// files it creates the database file's mode, so the file is made (or
// tightened) first; side files left by an earlier run are tightened too.
platform::Result<void> keepPrivate(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the mode
  // of some other file is not changed through it. The mode given here counts only when the file is
  // created.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return std::unexpected(platform::systemError("open " + path, errno));
  // Covers a file that existed before with a wider mode. It works on the open descriptor, so the
  // file changed is the one opened above.
  if (::fchmod(fd.get(), 0600) != 0) {
    return std::unexpected(platform::systemError("chmod " + path, errno));
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string side = path + suffix;
    // A missing side file is the normal case after a clean shutdown, hence ENOENT is passed over;
    // any other failure ends the open, as the file could stay readable to others.
    if (::chmod(side.c_str(), 0600) != 0 && errno != ENOENT) {
      return std::unexpected(platform::systemError("chmod " + side, errno));
    }
  }
  return {};
}

// One instance per data folder: a second would write the same database
// while the first believes it holds the functions folder's record alone.
platform::Result<platform::UniqueFd> lockDataFolder(const std::string& path) {
  // flock needs only an open descriptor, so the folder itself serves as the lock and no lock file
  // is left behind. O_CLOEXEC keeps a program started by the instance from inheriting the
  // descriptor and holding the lock after the instance has gone.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(platform::systemError("open " + path, errno));
  // The lock belongs to this open descriptor and lasts until it is closed, so the caller must keep
  // what is returned. Since a second open of the folder has a lock of its own to ask for, another
  // store in the same process is turned away as well. LOCK_NB gives an error at once instead of
  // waiting.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return platform::fail("the data directory " + path + " is in use by another zolvi-instance");
    }
    return std::unexpected(platform::systemError("lock " + path, errno));
  }
  return fd;
}

}  // namespace

platform::Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& dataDir,
                                                     Clock clock) {
  auto opened = SqliteStore::open(dataDir, std::move(clock));
  if (!opened) return std::unexpected(opened.error());
  return std::unique_ptr<Store>(std::move(*opened));
}

platform::Result<std::unique_ptr<SqliteStore>> SqliteStore::open(
    const std::filesystem::path& dataDir, Clock clock) {
  // The lock comes first, so that a second instance is turned away before it touches the file
  // modes or the schema. It stays in a local until the store takes it over, and a failure further
  // down lets it go.
  auto lock = lockDataFolder(dataDir.string());
  if (!lock) return std::unexpected(lock.error());
  const auto path = (dataDir / kDatabaseFileName).string();
  // Must run before SQLite opens the file. Besides the mode of the journal files, there is the
  // descriptor used there: closing any descriptor of a file drops the process's POSIX locks on it,
  // which would include those of a connection already open.
  if (auto kept = keepPrivate(path); !kept) {
    return std::unexpected(storageError("failed to open the database", kept.error()));
  }
  auto db = sqlite::Database::open(path);
  if (!db) return std::unexpected(storageError("failed to open the database", db.error()));
  if (auto configured = configure(*db, path); !configured) {
    return std::unexpected(storageError("failed to prepare " + path, configured.error()));
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<SqliteStore>(
      new SqliteStore(std::move(*lock), std::move(*db), path, std::move(clock)));
}

platform::Result<std::vector<FunctionRecord>> SqliteStore::listFunctions() {
  std::lock_guard lock(mutex_);
  auto statement =
      db_.prepare("SELECT " + std::string(kFunctionColumns) + " FROM functions ORDER BY slug");
  if (!statement) return std::unexpected(statement.error());
  std::vector<FunctionRecord> functions;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(storageError("failed to list functions", row.error()));
    if (!*row) return functions;
    functions.push_back(readFunction(*statement));
  }
}

// Only takes the mutex; the query lives in findLocked so that deploy and functionFiles can run it
// while they hold the mutex themselves.
platform::Result<std::optional<FunctionRecord>> SqliteStore::findFunction(const std::string& slug) {
  std::lock_guard lock(mutex_);
  return findLocked(slug);
}

// The caller must hold mutex_. An unknown slug is an empty optional and not an error, which deploy
// uses to tell a new function from an update.
platform::Result<std::optional<FunctionRecord>> SqliteStore::findLocked(const std::string& slug) {
  auto statement =
      db_.prepare("SELECT " + std::string(kFunctionColumns) + " FROM functions WHERE slug = ?");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, slug);
  auto row = statement->step();
  if (!row) return std::unexpected(storageError("failed to read a function", row.error()));
  if (!*row) return std::optional<FunctionRecord>();
  return readFunction(*statement);
}

// Reads the present record, works out the next one, and writes the row, the files, the folder's
// record and the revision in one transaction. Any error returns before the commit, so a deploy
// that fails while storing its files leaves the earlier version in place. The outcome carries the
// record as built here, without reading it back.
platform::Result<DeployOutcome> SqliteStore::deploy(const DeployRequest& request,
                                                    bool manageFolder) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin(db_);
  if (!transaction) return std::unexpected(transaction.error());
  auto existing = findLocked(request.slug);
  if (!existing) return std::unexpected(existing.error());

  DeployOutcome outcome;
  outcome.created = !existing->has_value();
  FunctionRecord& record = outcome.function;
  const auto now = clock_();
  if (outcome.created) {
    auto id = newUuid();
    if (!id) return std::unexpected(id.error());
    // The name, the JWT flag and the entrypoint are placeholders that the assignments below
    // replace for new and existing functions alike. Both times take the same reading of the clock,
    // so a new function has equal creation and update times.
    record = FunctionRecord{*id, request.slug, "", "ACTIVE", 1, now, now, true, "", std::nullopt};
  } else {
    // Starting from the stored record keeps the id, status, creation time and import map path. A
    // function at version 4 comes out at 5 with only its update time moved, before the request's
    // fields are filled in.
    record = **existing;
    record.version += 1;
    record.updatedAt = now;
  }
  record.name = request.name;
  record.verifyJwt = request.verifyJwt;
  record.entrypointPath = request.entrypointPath;

  // The update part names only the columns a deploy may change, so id, status, created_at and
  // import_map_path keep their stored values. INSERT OR REPLACE would not do: it deletes the old
  // row first, which cascades to the function's files.
  auto statement = db_.prepare(
      "INSERT INTO functions (" + std::string(kFunctionColumns) +
      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(slug) DO UPDATE SET "
      "name = excluded.name, version = excluded.version, updated_at = excluded.updated_at, "
      "verify_jwt = excluded.verify_jwt, entrypoint_path = excluded.entrypoint_path");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, record.id).bind(2, record.slug).bind(3, record.name).bind(4, record.status);
  statement->bind(5, record.version).bind(6, record.createdAt).bind(7, record.updatedAt);
  statement->bind(8, std::int64_t{record.verifyJwt ? 1 : 0}).bind(9, record.entrypointPath);
  statement->bindNull(10);
  if (auto saved = statement->run(); !saved) {
    return std::unexpected(storageError("failed to save the function", saved.error()));
  }
  // The function's row must be written first, because each file row refers to it and the foreign
  // key is checked as the file is inserted.
  if (auto replaced = replaceFiles(request.slug, request.files); !replaced) {
    return std::unexpected(replaced.error());
  }
  // False leaves the folder's record as it is; it does not clear a mark set by an earlier deploy.
  if (manageFolder) {
    if (auto recorded = setManagedLocked(request.slug, true); !recorded) {
      return std::unexpected(recorded.error());
    }
  }
  if (auto raised = raiseRevision(); !raised) return std::unexpected(raised.error());
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return outcome;
}

// The caller must hold mutex_. Being managed is simply having a row, whatever identity that row
// holds.
platform::Result<bool> SqliteStore::isManagedLocked(const std::string& slug) {
  auto statement = db_.prepare("SELECT 1 FROM managed_folders WHERE slug = ?");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, slug);
  auto row = statement->step();
  if (!row) return std::unexpected(storageError("failed to read the managed folders", row.error()));
  return *row;
}

// Both statements take the slug as their only parameter, so one bind serves either. Marking a
// folder twice keeps its row and the identity in it, while unmarking drops the identity too, so a
// folder marked again starts from 0. The caller holds mutex_ and decides about the transaction and
// the revision.
platform::Result<void> SqliteStore::setManagedLocked(const std::string& slug, bool managed) {
  auto statement = db_.prepare(managed ? "INSERT INTO managed_folders (slug) VALUES (?) "
                                         "ON CONFLICT(slug) DO NOTHING"
                                       : "DELETE FROM managed_folders WHERE slug = ?");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, slug);
  if (auto saved = statement->run(); !saved) {
    return std::unexpected(storageError("failed to record a managed folder", saved.error()));
  }
  return {};
}

platform::Result<std::vector<std::string>> SqliteStore::managedFolders() {
  std::lock_guard lock(mutex_);
  auto statement = db_.prepare("SELECT slug FROM managed_folders ORDER BY slug");
  if (!statement) return std::unexpected(statement.error());
  std::vector<std::string> slugs;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(storageError("failed to list managed folders", row.error()));
    if (!*row) return slugs;
    slugs.push_back(statement->text(0));
  }
}

platform::Result<bool> SqliteStore::folderManaged(const std::string& slug) {
  std::lock_guard lock(mutex_);
  return isManagedLocked(slug);
}

// The revision goes up even when the folder was already in the wanted state, so a raise does not
// prove that a row changed.
platform::Result<void> SqliteStore::setFolderManaged(const std::string& slug, bool managed) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin(db_);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto set = setManagedLocked(slug, managed); !set) return set;
  if (auto raised = raiseRevision(); !raised) return raised;
  return transaction->commit();
}

// Updates an existing row only: for a folder that is not managed it changes nothing and still
// succeeds, so the folder has to be marked first. As a single statement it commits by itself, and
// it leaves the revision alone.
platform::Result<void> SqliteStore::setFolderIdentity(const std::string& slug,
                                                      std::int64_t identity) {
  std::lock_guard lock(mutex_);
  auto statement = db_.prepare("UPDATE managed_folders SET identity = ? WHERE slug = ?");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, identity).bind(2, slug);
  if (auto saved = statement->run(); !saved) {
    return std::unexpected(storageError("failed to record a folder's identity", saved.error()));
  }
  return {};
}

platform::Result<std::int64_t> SqliteStore::folderIdentity(const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto statement = db_.prepare("SELECT identity FROM managed_folders WHERE slug = ?");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, slug);
  auto row = statement->step();
  if (!row) return std::unexpected(storageError("failed to read the managed folders", row.error()));
  // A folder that is not managed and one whose identity is unknown both give 0; folderManaged
  // tells them apart.
  return *row ? statement->integer(0) : 0;
}

// Callers run this inside the transaction of the change it counts, with mutex_ held. Outside it, a
// crash between the two commits could leave a change that the counter does not show.
platform::Result<void> SqliteStore::raiseRevision() {
  if (auto raised = db_.execute("UPDATE revision SET value = value + 1"); !raised) {
    return std::unexpected(storageError("failed to raise the revision", raised.error()));
  }
  return {};
}

platform::Result<std::int64_t> SqliteStore::revision() {
  std::lock_guard lock(mutex_);
  auto statement = db_.prepare("SELECT value FROM revision");
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(storageError("failed to read the revision", row.error()));
  // The migration to version 2 inserts the row, so its absence means a damaged database. It is
  // reported as an error, since a 0 would look like a genuine count.
  if (!*row) return platform::fail("the database has no revision");
  return statement->integer(0);
}

// Needs the caller's mutex and transaction, because the old files are gone before the new ones are
// in. An empty list only removes, which is how deleteFunction uses it.
platform::Result<void> SqliteStore::replaceFiles(const std::string& slug,
                                                 const std::vector<UploadedFile>& files) {
  auto removal = db_.prepare("DELETE FROM function_files WHERE slug = ?");
  if (!removal) return std::unexpected(removal.error());
  removal->bind(1, slug);
  if (auto removed = removal->run(); !removed) {
    return std::unexpected(storageError("failed to remove the previous files", removed.error()));
  }
  auto insert =
      db_.prepare("INSERT INTO function_files (slug, position, name, content) VALUES (?, ?, ?, ?)");
  if (!insert) return std::unexpected(insert.error());
  for (std::size_t position = 0; position < files.size(); ++position) {
    const auto& file = files[position];
    // The index in the upload becomes the position, counted from 0. Together with the slug it is
    // the primary key, and reads sort by it to give the files back in upload order.
    insert->bind(1, slug).bind(2, static_cast<std::int64_t>(position));
    // The row is inserted with a blob of zeros of the final length, and the content is then
    // written into it in place. Writing into a blob cannot change its length, so the reserved size
    // must equal the content's.
    insert->bind(3, file.name).bindZeroBlob(4, file.content.size());
    auto stored = insert->run();
    if (stored) {
      // The rowid is that of the connection's latest insert, so it has to be read before any other
      // insert runs on this connection; the caller's hold on mutex_ sees to that.
      stored = db_.writeBlob("function_files", "content", sqlite3_last_insert_rowid(db_.handle()),
                             file.content);
    }
    if (!stored) return std::unexpected(storageError("failed to store a file", stored.error()));
  }
  return {};
}

// Returns whether the function existed. For an unknown slug it changes nothing, leaves the
// revision alone and returns false. The managed folder's row is not touched here and has to be
// cleared through setFolderManaged.
platform::Result<bool> SqliteStore::deleteFunction(const std::string& slug) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin(db_);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto removed = replaceFiles(slug, {}); !removed) return std::unexpected(removed.error());
  auto statement = db_.prepare("DELETE FROM functions WHERE slug = ?");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, slug);
  if (auto deleted = statement->run(); !deleted) {
    return std::unexpected(storageError("failed to delete the function", deleted.error()));
  }
  // sqlite3_changes reports on the latest finished INSERT, UPDATE or DELETE, so it must be read
  // before raiseRevision runs its UPDATE, which would make it 1. Rows removed by a cascade are not
  // counted.
  const bool existed = sqlite3_changes(db_.handle()) > 0;
  if (existed) {
    if (auto raised = raiseRevision(); !raised) return std::unexpected(raised.error());
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return existed;
}

platform::Result<std::optional<std::vector<UploadedFile>>> SqliteStore::functionFiles(
    const std::string& slug) {
  // One lock for both reads: a delete in between would leave a function
  // without files.
  std::lock_guard lock(mutex_);
  auto function = findLocked(slug);
  if (!function) return std::unexpected(function.error());
  // An empty optional means there is no such function, while a function stored without files gives
  // an empty list.
  if (!*function) return std::nullopt;
  auto statement =
      db_.prepare("SELECT name, content FROM function_files WHERE slug = ? ORDER BY position");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, slug);
  std::vector<UploadedFile> files;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(storageError("failed to read files", row.error()));
    if (!*row) return files;
    files.push_back(UploadedFile{statement->text(0), statement->blob(1)});
  }
}

platform::Result<std::optional<std::unique_ptr<StoredFiles>>> SqliteStore::openFunctionFiles(
    const std::string& slug) {
  // The slot is taken before any connection is opened, which caps the extra connections at
  // kMaxPieceReaders. With none left, the base class's way is used instead of failing the
  // download. mutex_ is not held here, and that fallback may need to take it.
  auto slot = ReaderSlot::take(pieceReaders_, kMaxPieceReaders);
  if (!slot) return Store::openFunctionFiles(slug);
  auto db = sqlite::Database::open(path_);
  if (!db) return std::unexpected(storageError("failed to open a reader", db.error()));
  // A negative cache_size counts in KiB, so each reader caches about 256 KiB and 32 of them about
  // 8 MiB together. query_only makes SQLite refuse any change through this connection.
  if (auto set = db->execute(kPieceReaderSetup); !set) return std::unexpected(set.error());
  // A deferred transaction: its first read fixes the state that every later
  // one sees, and it takes no lock the writer waits for.
  if (auto begun = db->execute("BEGIN"); !begun) return std::unexpected(begun.error());
  // This is the first read after BEGIN and so the one that fixes the snapshot. The list of files
  // below and the later blob reads then agree with it, even if the function is deployed again or
  // deleted meanwhile.
  auto function = db->prepare("SELECT 1 FROM functions WHERE slug = ?");
  if (!function) return std::unexpected(function.error());
  function->bind(1, slug);
  auto found = function->step();
  if (!found) return std::unexpected(storageError("failed to read a function", found.error()));
  if (!*found) return std::nullopt;
  // length() of a blob is read from the record's header, not from its pages.
  auto statement = db->prepare(
      "SELECT name, length(content), rowid FROM function_files WHERE slug = ? ORDER BY position");
  if (!statement) return std::unexpected(statement.error());
  statement->bind(1, slug);
  std::vector<StoredFiles::Entry> entries;
  std::vector<std::int64_t> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(storageError("failed to read files", row.error()));
    if (!*row) break;
    // Entries and rows grow together, one of each per result row, because SqliteFiles finds a
    // file's rowid by the index of its entry.
    entries.push_back({statement->text(0), static_cast<std::uint64_t>(statement->integer(1))});
    rows.push_back(statement->integer(2));
  }
  // The connection is handed over with its transaction still open. Ending it here would let later
  // blob reads see a newer deploy, where the rowids collected above may be gone or belong to other
  // files.
  return std::make_unique<SqliteFiles>(std::move(*db), std::move(*slot), std::move(entries),
                                       std::move(rows));
}

platform::Result<std::vector<SecretRecord>> SqliteStore::listSecrets() {
  std::lock_guard lock(mutex_);
  auto statement = db_.prepare("SELECT name, digest, updated_at FROM secrets ORDER BY name");
  if (!statement) return std::unexpected(statement.error());
  std::vector<SecretRecord> secrets;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(storageError("failed to list secrets", row.error()));
    if (!*row) return secrets;
    secrets.push_back(SecretRecord{statement->text(0), statement->text(1), statement->text(2)});
  }
}

// Inserts or overwrites each secret by name, so when a name comes twice in the list the last one
// stays. The revision goes up once per call, however many secrets there are, even for an empty
// list.
platform::Result<void> SqliteStore::putSecrets(const std::vector<SecretRecord>& secrets,
                                               const SecretsStep& alsoStore) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin(db_);
  if (!transaction) return std::unexpected(transaction.error());
  auto statement = db_.prepare(
      "INSERT INTO secrets (name, digest, updated_at) VALUES (?, ?, ?) ON CONFLICT(name) DO "
      "UPDATE SET digest = excluded.digest, updated_at = excluded.updated_at");
  if (!statement) return std::unexpected(statement.error());
  for (const auto& secret : secrets) {
    statement->bind(1, secret.name).bind(2, secret.digest).bind(3, secret.updatedAt);
    if (auto saved = statement->run(); !saved) {
      return std::unexpected(storageError("failed to save a secret", saved.error()));
    }
  }
  if (auto raised = raiseRevision(); !raised) return raised;
  // The step may be empty, as it is by default. It runs after the rows are written and before the
  // commit, so its failure keeps the rows from being committed. It is called with mutex_ held and
  // must not call a method of this store that locks it.
  if (alsoStore) {
    if (auto stored = alsoStore(); !stored) return stored;
  }
  return transaction->commit();
}

platform::Result<std::int64_t> SqliteStore::deleteSecrets(const std::vector<std::string>& names,
                                                          const SecretsStep& alsoRemove) {
  std::lock_guard lock(mutex_);
  auto transaction = sqlite::Transaction::begin(db_);
  if (!transaction) return std::unexpected(transaction.error());
  auto statement = db_.prepare("DELETE FROM secrets WHERE name = ?");
  if (!statement) return std::unexpected(statement.error());
  std::int64_t removed = 0;
  for (const auto& name : names) {
    statement->bind(1, name);
    if (auto deleted = statement->run(); !deleted) {
      return std::unexpected(storageError("failed to delete a secret", deleted.error()));
    }
    // A name that is not stored adds 0, and so does a repeated one. With only A stored, the names
    // A, B, A count 1 + 0 + 0 and the result is 1.
    removed += sqlite3_changes(db_.handle());
  }
  if (removed > 0) {
    if (auto raised = raiseRevision(); !raised) return std::unexpected(raised.error());
  }
  // Runs even when no row was removed, unlike the raise of the revision, so the step also gets its
  // turn for names the database does not know. As in putSecrets, mutex_ is held and a failure
  // skips the commit.
  if (alsoRemove) {
    if (auto done = alsoRemove(); !done) return std::unexpected(done.error());
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return removed;
}

}  // namespace zolvi::instance
