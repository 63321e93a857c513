#pragma once

// A thin RAII layer over libpq: a connection, the result of one statement,
// statements sent together in one exchange, and parameters passed apart
// from the SQL (text, or binary for bytea), never spliced into it. Error
// texts carry libpq's and the server's messages, which never hold the
// password; a connection string is only ever shown through
// describeConnection.

#include <libpq-fe.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::instance {

// A libpq connection string (key=value pairs or a postgres:// URI) as
// "host=... port=... dbname=... user=...", the settings it names of those
// four: never the password or anything else. A string that does not parse
// gives a fixed text, never a piece of the input.
std::string describeConnection(std::string_view connection);

namespace pq {

struct ConnectionCloser {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};

// The values of one statement's $1, $2, ... in order. A text or bytes value
// is a view: what it views must outlive the statement's run. Numbers are
// kept here, as their text.
class Params {
 public:
  Params() = default;
  // A copy views its own copies of the kept values.
  Params(const Params& other);
  Params& operator=(const Params& other);
  Params(Params&&) noexcept = default;  // a deque's move keeps its elements in place
  Params& operator=(Params&&) noexcept = default;
  ~Params() = default;

  Params& text(std::string_view value);
  Params& bytes(std::string_view value);  // binary: bytea, sent as they are
  Params& integer(std::int64_t value);
  Params& boolean(bool value);
  Params& null();

  int size() const { return static_cast<int>(values_.size()); }
  const char* const* values() const { return values_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }

 private:
  Params& add(const char* value, std::size_t length, int format);
  std::deque<std::string> owned_;  // a deque: growing it moves no string
  std::vector<const char*> values_;
  std::vector<std::ptrdiff_t> owners_;  // per value, its index in owned_, or -1
  std::vector<int> lengths_;
  std::vector<int> formats_;
};

enum class Format { kText = 0, kBinary = 1 };

// The rows of one statement. Columns read in binary (Format::kBinary) give
// bytea as its bytes; integer() and boolean() read either format.
class Rows {
 public:
  explicit Rows(PGresult* result) : result_(result) {}
  int size() const { return PQntuples(result_.get()); }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string_view view(int row, int column) const;
  std::string text(int row, int column) const { return std::string(view(row, column)); }
  std::optional<std::string> optionalText(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const;
  // The number of rows a command changed (UPDATE, DELETE, INSERT).
  std::int64_t affected() const;

 private:
  std::unique_ptr<PGresult, ResultClearer> result_;
};

class Connection {
 public:
  // A libpq setting (keyword and value) that a connection string may
  // override.
  struct Setting {
    const char* keyword;
    const char* value;
  };
  // Connects with `conninfo`, which the message of a failure never repeats:
  // it names the server by describeConnection. `defaults` come on top of
  // the connection's own defaults, beneath what `conninfo` says.
  static platform::Result<Connection> open(const std::string& conninfo,
                                           std::span<const Setting> defaults = {});

  // One statement with its parameters.
  platform::Result<Rows> query(std::string_view sql, const Params& params = {},
                               Format results = Format::kText);
  // The same, waiting at most `deadline` for the whole answer, however the
  // server or the network stalls. Past it the session is closed (the
  // statement's answer could never be told from the next one's): this and
  // every later statement on the connection fail, and it is unhealthy.
  platform::Result<Rows> queryWithin(std::string_view sql, const Params& params, Format results,
                                     std::chrono::milliseconds deadline);
  // Statements without parameters, several separated by semicolons, in one
  // exchange; the rows are the last statement's.
  platform::Result<Rows> run(std::string_view sql);
  platform::Result<void> execute(std::string_view sql);

  // False once the connection was lost: the next use must make a new one.
  bool healthy() const { return !abandoned_ && PQstatus(connection_.get()) == CONNECTION_OK; }
  // Takes in what the server sent while the connection sat idle, without
  // waiting: a session the server ended meanwhile (a restart, a terminated
  // backend) is seen here as unhealthy, before a statement is sent on it.
  bool healthyAfterIdle();
  // True inside a transaction, a failed one included.
  bool inTransaction() const;
  PGconn* handle() const { return connection_.get(); }

 private:
  friend class Pipeline;
  explicit Connection(PGconn* connection) : connection_(connection) {}
  platform::Result<Rows> judge(PGresult* result, std::string_view what);
  // Sends what libpq holds and takes in the answer until it is whole (the
  // connection not busy) or `until` passes: false then.
  bool awaitAnswer(std::chrono::steady_clock::time_point until);
  // Ends the session, after a statement that got no answer in time.
  void giveUp();
  // The name under which the server holds `sql` prepared, if it does.
  const std::string* preparedName(const std::string& sql) const;
  std::unique_ptr<PGconn, ConnectionCloser> connection_;
  // Statements the server prepared on this connection, by their SQL; past
  // the bound, statements run unprepared.
  static constexpr std::size_t kMostPrepared = 64;
  std::unordered_map<std::string, std::string> prepared_;
  // Set when statements were left half sent or half answered.
  bool abandoned_ = false;
};

// One statement to queue: its SQL, its parameters (which view what the
// caller holds) and the format of its results.
struct Statement {
  std::string sql;
  Params params;
  Format results = Format::kText;
};

// Statements sent together and answered together: one round trip for any
// number of them, each prepared once per connection (the server parses and
// plans it once, not on every run). The server runs them in order; after a
// failure it skips the rest, up to the end of the exchange. Leaves libpq's
// pipeline mode when dropped.
class Pipeline {
 public:
  static platform::Result<Pipeline> enter(Connection& connection);
  Pipeline(Pipeline&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  Pipeline& operator=(Pipeline&&) = delete;
  ~Pipeline();

  // Sends the statements and reads their answers: the rows of each, in
  // order, or the error of the first that failed (or of the connection).
  platform::Result<std::vector<Rows>> exchange(const std::vector<Statement>& statements);

 private:
  explicit Pipeline(Connection* connection) : connection_(connection) {}
  // What the server answers to, in order: a statement's preparation (its
  // index and name) or its run.
  struct Sent {
    std::size_t statement;
    const std::string* prepares;  // null for a run
  };
  platform::Result<std::vector<Sent>> send(const std::vector<Statement>& statements,
                                           std::deque<std::string>& names);
  platform::Result<std::vector<Rows>> receive(const std::vector<Statement>& statements,
                                              const std::vector<Sent>& sent);
  Connection* connection_;
};

// BEGIN (or the statement given, which starts one) on construction,
// ROLLBACK on destruction unless commit() succeeded (on a lost connection
// there is nothing to roll back).
class Transaction {
 public:
  static platform::Result<Transaction> begin(Connection& connection,
                                             std::string_view statement = "BEGIN");
  // One the caller began itself (with other statements in one exchange).
  static Transaction adopt(Connection& connection) { return Transaction(&connection); }
  Transaction(Transaction&& other) noexcept : connection_(other.connection_) {
    other.connection_ = nullptr;
  }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  platform::Result<void> commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

}  // namespace pq
}  // namespace zolvi::instance
