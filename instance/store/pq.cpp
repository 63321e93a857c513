#include "instance/store/pq.hpp"

#include <arpa/inet.h>
#include <poll.h>

#include <array>
#include <cerrno>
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

Params::Params(const Params& other)
    : owned_(other.owned_),
      values_(other.values_),
      owners_(other.owners_),
      lengths_(other.lengths_),
      formats_(other.formats_) {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (owners_[i] >= 0) values_[i] = owned_[static_cast<std::size_t>(owners_[i])].c_str();
  }
}

Params& Params::operator=(const Params& other) {
  if (this != &other) *this = Params(other);
  return *this;
}

Params& Params::add(const char* value, std::size_t length, int format) {
  values_.push_back(value);
  owners_.push_back(-1);
  lengths_.push_back(static_cast<int>(length));
  formats_.push_back(format);
  return *this;
}

Params& Params::text(std::string_view value) {
  // libpq reads a text value up to its NUL: a copy that has one.
  const auto& kept = owned_.emplace_back(value);
  add(kept.c_str(), kept.size(), 0);
  owners_.back() = static_cast<std::ptrdiff_t>(owned_.size() - 1);
  return *this;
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

platform::Result<Connection> Connection::open(const std::string& conninfo,
                                              std::span<const Setting> defaults) {
  const auto described = describeConnection(conninfo);
  if (!parseConnection(conninfo)) {
    return platform::fail("cannot connect: " + described +
                          " (neither key=value settings nor a postgres:// URI)");
  }
  // Settings before the connection string are defaults it may override
  // (libpq keeps the last value of a keyword): a bounded wait for the
  // server, and keepalives so that a server that went away unseen is
  // noticed in about a minute, not in hours.
  std::vector<const char*> keywords = {"application_name", "connect_timeout", "keepalives_idle",
                                       "keepalives_interval", "keepalives_count"};
  std::vector<const char*> values = {"zolvi-instance", "10", "30", "10", "3"};
  for (const auto& setting : defaults) {
    keywords.push_back(setting.keyword);
    values.push_back(setting.value);
  }
  keywords.insert(keywords.end(), {"dbname", nullptr});
  values.insert(values.end(), {conninfo.c_str(), nullptr});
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

platform::Result<Rows> Connection::queryWithin(std::string_view sql, const Params& params,
                                               Format results, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  const auto late = [&] {
    giveUp();
    const auto wait = deadline.count() % 1000 == 0 ? std::to_string(deadline.count() / 1000) + " s"
                                                   : std::to_string(deadline.count()) + " ms";
    return platform::fail("no answer within " + wait + "; the session was closed");
  };
  if (!connection_) {
    return platform::fail("the session was closed after a statement the store did not answer");
  }
  PGconn* connection = connection_.get();
  // Nonblocking, libpq leaves to this loop what it cannot send at once.
  if (PQsetnonblocking(connection, 1) != 0) {
    return platform::fail("cannot send a statement to the store: " +
                          oneLine(PQerrorMessage(connection)));
  }
  const std::string statement(sql);
  if (PQsendQueryParams(connection, statement.c_str(), params.size(), nullptr, params.values(),
                        params.lengths(), params.formats(), static_cast<int>(results)) == 0) {
    abandoned_ = true;
    return platform::fail("cannot send a statement to the store: " +
                          oneLine(PQerrorMessage(connection)));
  }
  // The answer is a result and then a null: each is waited for within the
  // one deadline, as PQgetResult blocks while the connection is busy.
  PGresult* answer = nullptr;
  while (true) {
    if (!awaitAnswer(until)) {
      PQclear(answer);
      return late();
    }
    PGresult* next = PQgetResult(connection);
    if (next == nullptr) break;
    if (answer == nullptr) {
      answer = next;
    } else {
      PQclear(next);
    }
  }
  if (healthy()) (void)PQsetnonblocking(connection, 0);
  return judge(answer, "the store refused a statement");
}

bool Connection::awaitAnswer(std::chrono::steady_clock::time_point until) {
  PGconn* connection = connection_.get();
  while (true) {
    const int unsent = PQflush(connection);
    // A broken connection is answered by PQgetResult, with its error.
    if (unsent < 0 || PQconsumeInput(connection) == 0) return true;
    if (unsent == 0 && PQisBusy(connection) == 0) return true;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Reads go on while a long statement is still being sent: the server
    // may answer (an error) before it has read it all.
    pollfd watched{PQsocket(connection), static_cast<short>(POLLIN | (unsent > 0 ? POLLOUT : 0)),
                   0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

void Connection::giveUp() {
  // A cancel would need a second connection to a server that may not
  // answer that either: closing this one ends the backend's session once
  // it runs again, and the transaction with it.
  connection_.reset();
  prepared_.clear();
  abandoned_ = true;
}

platform::Result<Rows> Connection::run(std::string_view sql) {
  const std::string statements(sql);
  return judge(PQexec(connection_.get(), statements.c_str()), "the store refused a statement");
}

platform::Result<void> Connection::execute(std::string_view sql) {
  PLATFORM_TRY(run(sql));
  return {};
}

bool Connection::healthyAfterIdle() {
  // A session ended by the server leaves its last message and then the
  // end of the stream: a few reads take in both, none waits.
  for (int read = 0; read < 8 && healthy(); ++read) {
    pollfd watched{PQsocket(connection_.get()), POLLIN, 0};
    if (::poll(&watched, 1, 0) <= 0) break;
    if (PQconsumeInput(connection_.get()) == 0) break;
  }
  return healthy();
}

bool Connection::inTransaction() const {
  const auto status = PQtransactionStatus(connection_.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

const std::string* Connection::preparedName(const std::string& sql) const {
  const auto found = prepared_.find(sql);
  return found == prepared_.end() ? nullptr : &found->second;
}

platform::Result<Pipeline> Pipeline::enter(Connection& connection) {
  if (PQenterPipelineMode(connection.handle()) == 0) {
    return platform::fail("cannot send statements together: " +
                          oneLine(PQerrorMessage(connection.handle())));
  }
  return Pipeline(&connection);
}

Pipeline::~Pipeline() {
  if (connection_ != nullptr && PQpipelineStatus(connection_->handle()) != PQ_PIPELINE_OFF) {
    (void)PQexitPipelineMode(connection_->handle());
  }
}

platform::Result<std::vector<Rows>> Pipeline::exchange(const std::vector<Statement>& statements) {
  std::deque<std::string> names;  // of the statements prepared in this exchange
  auto sent = send(statements, names);
  if (!sent) {
    // Part of the statements went out, unanswered: the connection is in no
    // state to carry another.
    connection_->abandoned_ = true;
    return std::unexpected(sent.error());
  }
  return receive(statements, *sent);
}

platform::Result<std::vector<Pipeline::Sent>> Pipeline::send(
    const std::vector<Statement>& statements, std::deque<std::string>& names) {
  PGconn* connection = connection_->handle();
  const auto failed = [&] {
    return platform::fail("cannot send a statement to the store: " +
                          oneLine(PQerrorMessage(connection)));
  };
  std::vector<Sent> sent;
  std::unordered_map<std::string_view, const std::string*> preparing;
  for (std::size_t index = 0; index < statements.size(); ++index) {
    const auto& statement = statements[index];
    const auto& params = statement.params;
    const std::string* name = connection_->preparedName(statement.sql);
    if (name == nullptr) {
      const auto found = preparing.find(statement.sql);
      if (found != preparing.end()) name = found->second;
    }
    const auto held = connection_->prepared_.size() + preparing.size();
    if (name == nullptr && held < Connection::kMostPrepared) {
      name = &names.emplace_back("zolvi_" + std::to_string(held));
      if (PQsendPrepare(connection, name->c_str(), statement.sql.c_str(), params.size(), nullptr) ==
          0) {
        return failed();
      }
      preparing.emplace(statement.sql, name);
      sent.push_back({index, name});
    }
    const int queued =
        name != nullptr ? PQsendQueryPrepared(connection, name->c_str(), params.size(),
                                              params.values(), params.lengths(), params.formats(),
                                              static_cast<int>(statement.results))
                        : PQsendQueryParams(connection, statement.sql.c_str(), params.size(),
                                            nullptr, params.values(), params.lengths(),
                                            params.formats(), static_cast<int>(statement.results));
    if (queued == 0) return failed();
    sent.push_back({index, nullptr});
  }
  if (PQpipelineSync(connection) == 0) return failed();
  return sent;
}

platform::Result<std::vector<Rows>> Pipeline::receive(const std::vector<Statement>& statements,
                                                      const std::vector<Sent>& sent) {
  PGconn* connection = connection_->handle();
  std::vector<Rows> answers;
  answers.reserve(statements.size());
  std::optional<platform::Error> failure;
  for (const auto& item : sent) {
    PGresult* result = PQgetResult(connection);
    if (result == nullptr || !connection_->healthy()) {
      connection_->abandoned_ = true;
      auto judged = connection_->judge(result, "the store refused a statement");
      return std::unexpected(
          failure.value_or(judged ? platform::Error{"the store sent no answer"} : judged.error()));
    }
    // Each statement's answer ends with a null.
    while (PGresult* more = PQgetResult(connection)) PQclear(more);
    auto judged = connection_->judge(result, "the store refused a statement");
    if (!judged) {
      if (!failure) failure = judged.error();
    } else if (item.prepares != nullptr) {
      connection_->prepared_.emplace(statements[item.statement].sql, *item.prepares);
    } else {
      answers.push_back(std::move(*judged));
    }
  }
  PGresult* end = PQgetResult(connection);
  const bool synced = end != nullptr && PQresultStatus(end) == PGRES_PIPELINE_SYNC;
  PQclear(end);
  if (!synced) connection_->abandoned_ = true;
  if (failure) return std::unexpected(*failure);
  if (!synced) return platform::fail("the store's answers ended out of order");
  return answers;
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
