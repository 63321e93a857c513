/*
 * Wraps SQLite's C API so that handles close themselves and failures come back as Result values. A
 * Database opens the connection and prepares each Statement, which is bound, stepped, read by
 * column and reset for another use. Binding calls can be chained because a failure is held in the
 * statement until step() reports it. Large blobs go in through writeBlob, over a row inserted with
 * bindZeroBlob, and come out through BlobReader. A Transaction borrows the Database by pointer, so
 * the Database must stay in place while it lives.
 */
#include "instance/store/sqlite.hpp"

#include <utility>

namespace zolvi::instance::sqlite {
namespace {

// How long SQLite keeps retrying a locked database before a call fails as busy: 5 seconds.
constexpr int kBusyTimeoutMs = 5000;
// 1,048,576 bytes, the most that writeBlob hands to SQLite in one call.
constexpr std::size_t kBlobPiece = std::size_t{1} << 20;

}  // namespace

platform::Result<Database> Database::open(const std::string& path) {
  sqlite3* raw = nullptr;
  // NOMUTEX turns off the connection's own locking, so two threads must not use one connection at
  // the same time.
  const int status =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);  // owns the handle even when opening failed
  if (status != SQLITE_OK) return std::unexpected(db.lastError("cannot open " + path));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
}

platform::Error Database::lastError(std::string_view context) const {
  // SQLite leaves no handle when it cannot allocate one, hence the fixed text. Otherwise the
  // message is that of the latest failed call on the connection, so it must be read before another
  // call replaces it.
  const char* message = db_ ? sqlite3_errmsg(db_.get()) : "out of memory";
  return platform::Error{std::string(context) + ": " + message};
}

platform::Result<void> Database::execute(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(lastError("database statement failed"));
  }
  return {};
}

platform::Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so the view needs no terminating zero. Only the first statement in the
  // text is compiled; the null tail pointer drops the rest.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(lastError("cannot prepare statement"));
  }
  return Statement(raw, db_.get());
}

platform::Result<void> Database::writeBlob(const char* table, const char* column, std::int64_t row,
                                           std::string_view bytes) {
  if (bytes.empty()) return {};
  sqlite3_blob* raw = nullptr;
  const int opened = sqlite3_blob_open(db_.get(), "main", table, column, row, 1, &raw);
  std::unique_ptr<sqlite3_blob, BlobCloser> blob(raw);
  if (opened != SQLITE_OK) return std::unexpected(lastError("cannot open a blob"));
  // Writes at increasing offsets; 2.5 MiB goes out as 1 MiB at 0, 1 MiB at 1,048,576 and the last
  // 524,288 bytes at 2,097,152. A blob handle cannot change the blob's size, so the row must
  // already hold enough room.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kBlobPiece) {
    const auto piece = bytes.substr(offset, kBlobPiece);
    // The blob was created with this size, which SQLite keeps below 2^31.
    if (sqlite3_blob_write(blob.get(), piece.data(), static_cast<int>(piece.size()),
                           static_cast<int>(offset)) != SQLITE_OK) {
      return std::unexpected(lastError("cannot write a blob"));
    }
  }
  return {};
}

platform::Result<std::string> Database::queryText(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // No row, a NULL and an empty text all give an empty string.
  return *row ? statement->text(0) : std::string();
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the view need only last for this call.
  const int status = sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
  // Keeps the first failure; a later successful bind does not hide it.
  if (bindStatus_ == SQLITE_OK) bindStatus_ = status;
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  const int status = sqlite3_bind_int64(statement_.get(), index, number);
  if (bindStatus_ == SQLITE_OK) bindStatus_ = status;
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  // A zero-length blob still has to be a blob, not NULL: pass a valid pointer.
  static const char kEmpty = 0;
  const char* data = bytes.empty() ? &kEmpty : bytes.data();
  const int status =
      sqlite3_bind_blob64(statement_.get(), index, data, bytes.size(), SQLITE_TRANSIENT);
  if (bindStatus_ == SQLITE_OK) bindStatus_ = status;
  return *this;
}

Statement& Statement::bindZeroBlob(int index, std::uint64_t length) {
  const int status = sqlite3_bind_zeroblob64(statement_.get(), index, length);
  if (bindStatus_ == SQLITE_OK) bindStatus_ = status;
  return *this;
}

Statement& Statement::bindNull(int index) {
  const int status = sqlite3_bind_null(statement_.get(), index);
  if (bindStatus_ == SQLITE_OK) bindStatus_ = status;
  return *this;
}

platform::Result<bool> Statement::step() {
  if (bindStatus_ != SQLITE_OK) {
    // The text comes from the saved code, since the connection's own message may by now belong to
    // another call.
    return platform::fail(std::string("cannot bind parameter: ") + sqlite3_errstr(bindStatus_));
  }
  const int status = sqlite3_step(statement_.get());
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  return platform::fail(std::string("database step failed: ") + sqlite3_errmsg(db_));
}

platform::Result<void> Statement::run() {
  auto row = step();
  if (!row) return std::unexpected(row.error());
  return reset();
}

platform::Result<void> Statement::reset() {
  sqlite3_reset(statement_.get());
  // A plain reset would keep the old values; once cleared, a parameter not bound again is NULL.
  sqlite3_clear_bindings(statement_.get());
  bindStatus_ = SQLITE_OK;
  return {};
}

std::string Statement::text(int column) const {
  const auto* data = sqlite3_column_text(statement_.get(), column);
  // Asked after the text, because fetching it may convert the value and change its length in
  // bytes.
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
  // The type is checked first, as it is no longer reliable once text() has converted the value.
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

std::string Statement::blob(int column) const {
  const auto* data = sqlite3_column_blob(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both become an
  // empty string.
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string();
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

platform::Result<BlobReader> BlobReader::open(Database& db, const char* table, const char* column,
                                              std::int64_t row) {
  sqlite3_blob* raw = nullptr;
  const int opened = sqlite3_blob_open(db.handle(), "main", table, column, row, 0, &raw);
  BlobReader reader(raw, db.handle());  // closes the handle even when opening failed
  if (opened != SQLITE_OK) return std::unexpected(db.lastError("cannot open a blob"));
  return reader;
}

std::uint64_t BlobReader::size() const {
  return static_cast<std::uint64_t>(sqlite3_blob_bytes(blob_.get()));
}

platform::Result<void> BlobReader::read(std::uint64_t offset, std::span<char> into) {
  // SQLite keeps a blob below 2^31 bytes, so both fit an int once checked.
  if (offset > size() || into.size() > size() - offset) {
    return platform::fail("a read past the end of a blob");
  }
  if (sqlite3_blob_read(blob_.get(), into.data(), static_cast<int>(into.size()),
                        static_cast<int>(offset)) != SQLITE_OK) {
    return platform::fail(std::string("cannot read a blob: ") + sqlite3_errmsg(db_));
  }
  return {};
}

platform::Result<Transaction> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock here, waiting up to the busy timeout, rather than at the first
  // write.
  if (auto started = db.execute("BEGIN IMMEDIATE"); !started) {
    return std::unexpected(platform::wrapError("cannot begin transaction", started.error()));
  }
  return Transaction(&db);
}

Transaction::~Transaction() {
  // db_ is null after a commit or a move, so only the current owner of an open transaction rolls
  // back.
  if (db_) (void)db_->execute("ROLLBACK");
}

platform::Result<void> Transaction::commit() {
  auto committed = db_->execute("COMMIT");
  if (!committed) return std::unexpected(platform::wrapError("cannot commit", committed.error()));
  // Cleared only on success, so a failed commit is still rolled back by the destructor. Do not
  // call commit() again after it succeeds.
  db_ = nullptr;
  return {};
}

}  // namespace zolvi::instance::sqlite
