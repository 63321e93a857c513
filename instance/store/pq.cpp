#include "instance/store/pq.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>

namespace zolvi::instance {
namespace {

using OptionsPtr = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// The parsed settings, or nullptr when the string does not parse. libpq's
// own text of the failure is dropped: it may quote the input.
OptionsPtr parseConnection(const std::string& connection) {
  char* message = nullptr;
  OptionsPtr options(PQconninfoParse(connection.c_str(), &message), PQconninfoFree);
  PQfreemem(message);
  return options;
}

// libpq's messages end in a newline and may hold more lines (a hint after
// a tab): one line for an error chain.
std::string oneLine(std::string_view message) {
  std::string line;
  for (const char c : message) {
    if (c == '\n' || c == '\t' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
    } else {
      line.push_back(c);
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::int64_t bigEndian(const char* bytes, int length) {
  std::uint64_t value = 0;
  for (int i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  // A shorter integer's sign bit is extended.
  if (length < 8 && length > 0 && (static_cast<unsigned char>(bytes[0]) & 0x80) != 0) {
    value |= ~std::uint64_t{0} << (8 * length);
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::string describeConnection(std::string_view connection) {
  const auto options = parseConnection(std::string(connection));
  if (!options) return "a connection string that does not parse";
  std::string described;
  for (const char* keyword : {"host", "hostaddr", "port", "dbname", "user"}) {
    for (const auto* option = options.get(); option->keyword != nullptr; ++option) {
      if (std::strcmp(option->keyword, keyword) != 0 || option->val == nullptr ||
          *option->val == '\0') {
        continue;
      }
      if (!described.empty()) described.push_back(' ');
      described.append(keyword).append("=").append(option->val);
    }
  }
  return described.empty() ? "libpq's default connection" : described;
}

namespace pq {

Params& Params::add(const char* value, std::size_t length, int format) {
  values_.push_back(value);
  lengths_.push_back(static_cast<int>(length));
  formats_.push_back(format);
  return *this;
}

Params& Params::text(std::string_view value) {
  // libpq reads a text value up to its NUL: a copy that has one.
  const auto& kept = owned_.emplace_back(value);
  return add(kept.c_str(), kept.size(), 0);
}

Params& Params::bytes(std::string_view value) {
  // Binary values are read by length: the caller's bytes, not copied. An
  // empty one still needs a pointer, as null means SQL NULL.
  return add(value.empty() ? "" : value.data(), value.size(), 1);
}

Params& Params::integer(std::int64_t value) { return text(std::to_string(value)); }

Params& Params::boolean(bool value) { return text(value ? "true" : "false"); }

Params& Params::null() { return add(nullptr, 0, 0); }

std::string_view Rows::view(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::optional<std::string> Rows::optionalText(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  return text(row, column);
}

std::int64_t Rows::integer(int row, int column) const {
  const auto value = view(row, column);
  if (PQfformat(result_.get(), column) == 1) {
    return bigEndian(value.data(), static_cast<int>(value.size()));
  }
  std::int64_t number = 0;
  std::from_chars(value.data(), value.data() + value.size(), number);
  return number;
}

bool Rows::boolean(int row, int column) const {
  const auto value = view(row, column);
  if (PQfformat(result_.get(), column) == 1) return !value.empty() && value[0] != 0;
  return value == "t";
}

std::int64_t Rows::affected() const {
  const char* count = PQcmdTuples(result_.get());
  std::int64_t number = 0;
  std::from_chars(count, count + std::strlen(count), number);
  return number;
}

platform::Result<Connection> Connection::open(const std::string& conninfo) {
  const auto described = describeConnection(conninfo);
  if (!parseConnection(conninfo)) {
    return platform::fail("cannot connect: " + described +
                          " (neither key=value settings nor a postgres:// URI)");
  }
  // Settings before the connection string are defaults it may override: a
  // bounded wait for the server, and keepalives so that a server that went
  // away unseen is noticed in about a minute, not in hours.
  constexpr std::array<const char*, 7> keywords = {"application_name",
                                                   "connect_timeout",
                                                   "keepalives_idle",
                                                   "keepalives_interval",
                                                   "keepalives_count",
                                                   "dbname",
                                                   nullptr};
  const std::array<const char*, 7> values = {"zolvi-instance", "10",   "30", "10", "3",
                                             conninfo.c_str(), nullptr};
  PGconn* raw = PQconnectdbParams(keywords.data(), values.data(), /*expand_dbname=*/1);
  if (raw == nullptr) return platform::fail("cannot connect to " + described + ": out of memory");
  Connection connection(raw);
  // The server's notices (a table that exists already, a shutdown's
  // farewell) would go to standard error, beside the instance's own lines;
  // what matters reaches the caller as an error.
  PQsetNoticeProcessor(
      raw, [](void*, const char*) {}, nullptr);
  if (PQstatus(raw) != CONNECTION_OK) {
    return platform::fail("cannot connect to " + described + ": " + oneLine(PQerrorMessage(raw)));
  }
  return connection;
}

platform::Result<Rows> Connection::judge(PGresult* result, std::string_view what) {
  Rows rows(result);
  const auto status = PQresultStatus(result);
  if (result != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return rows;
  std::string message = result != nullptr ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = PQerrorMessage(connection_.get());
  if (!healthy()) message = "the connection to the store was lost: " + message;
  return std::unexpected(platform::wrapError(what, platform::Error{oneLine(message)}));
}

platform::Result<Rows> Connection::query(std::string_view sql, const Params& params,
                                         Format results) {
  const std::string statement(sql);
  PGresult* raw =
      PQexecParams(connection_.get(), statement.c_str(), params.size(), nullptr, params.values(),
                   params.lengths(), params.formats(), static_cast<int>(results));
  return judge(raw, "the store refused a statement");
}

platform::Result<Rows> Connection::run(std::string_view sql) {
  const std::string statements(sql);
  return judge(PQexec(connection_.get(), statements.c_str()), "the store refused a statement");
}

platform::Result<void> Connection::execute(std::string_view sql) {
  PLATFORM_TRY(run(sql));
  return {};
}

platform::Result<Transaction> Transaction::begin(Connection& connection,
                                                 std::string_view statement) {
  PLATFORM_TRY(connection.execute(statement));
  return Transaction(&connection);
}

Transaction::~Transaction() {
  if (connection_ != nullptr && connection_->healthy()) {
    (void)connection_->execute("ROLLBACK");
  }
}

platform::Result<void> Transaction::commit() {
  auto* connection = std::exchange(connection_, nullptr);
  auto committed = connection->execute("COMMIT");
  if (!committed && !connection->healthy()) {
    return std::unexpected(platform::wrapError(
        "the change may or may not have been kept (its commit got no answer)", committed.error()));
  }
  return committed;
}

}  // namespace pq
}  // namespace zolvi::instance
