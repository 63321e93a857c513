#pragma once

// A thin RAII layer over SQLite: a connection, prepared statements with bound
// parameters (SQL is never built from values), and a transaction that rolls
// back unless committed.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace zolvi::instance::sqlite {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
struct BlobCloser {
  void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};

class Statement;

class Database {
 public:
  static platform::Result<Database> open(const std::string& path);

  // Runs statements that take no parameters and return nothing of interest.
  platform::Result<void> execute(std::string_view sql);
  platform::Result<Statement> prepare(std::string_view sql);
  // The first column of the first row as text (for PRAGMA answers).
  platform::Result<std::string> queryText(std::string_view sql);

  // Fills a blob that was inserted as zeroblob(bytes.size()) in pieces, so
  // that the bytes are never copied whole into a record.
  platform::Result<void> writeBlob(const char* table, const char* column, std::int64_t row,
                                   std::string_view bytes);

  sqlite3* handle() const { return db_.get(); }
  platform::Error lastError(std::string_view context) const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, ConnectionCloser> db_;
};

class Statement {
 public:
  Statement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}

  // Parameters are numbered from 1, as in SQL's "?" placeholders.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t number);
  Statement& bindBlob(int index, std::string_view bytes);
  // A blob of `length` zero bytes, for Database::writeBlob to fill.
  Statement& bindZeroBlob(int index, std::uint64_t length);
  Statement& bindNull(int index);

  // Advances to the next row: true with a row, false when done.
  platform::Result<bool> step();
  // Runs a statement that returns no rows; resets it for another use.
  platform::Result<void> run();
  platform::Result<void> reset();

  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::string blob(int column) const;
  std::int64_t integer(int column) const;

 private:
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
  sqlite3* db_;
  int bindStatus_ = SQLITE_OK;  // the first binding failure, reported by step()
};

// One blob of a row, read in pieces without loading it whole, as of the
// connection's transaction.
class BlobReader {
 public:
  static platform::Result<BlobReader> open(Database& db, const char* table, const char* column,
                                           std::int64_t row);
  std::uint64_t size() const;
  // Fills `into` from `offset` on; fails past the blob's end.
  platform::Result<void> read(std::uint64_t offset, std::span<char> into);

 private:
  BlobReader(sqlite3_blob* blob, sqlite3* db) : blob_(blob), db_(db) {}
  std::unique_ptr<sqlite3_blob, BlobCloser> blob_;
  sqlite3* db_;
};

// BEGIN IMMEDIATE on construction (writers queue up instead of failing half
// way), ROLLBACK on destruction unless commit() succeeded.
class Transaction {
 public:
  static platform::Result<Transaction> begin(Database& db);
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  platform::Result<void> commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace zolvi::instance::sqlite
