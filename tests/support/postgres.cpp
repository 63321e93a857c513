#include "support/postgres.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/process/process.hpp"
#include "support/loopback_socket.hpp"

namespace testsupport {
namespace {

constexpr char kBinDir[] = "/usr/lib/postgresql/15/bin";
// The server refuses to run as root; nobody owns the cluster then.
constexpr uid_t kUnprivilegedId = 65534;

std::string binary(const char* name) { return std::string(kBinDir) + "/" + name; }

// A loopback port that was free a moment ago.
platform::Result<int> freePort() {
  const auto socket = loopback::newTcpSocket();
  sockaddr_in address = loopback::loopbackAddress();
  socklen_t length = sizeof(address);
  const bool bound = socket != loopback::kNoSocket &&
                     ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (socket != loopback::kNoSocket) loopback::closeSocket(socket);
  if (!bound) return platform::fail("cannot find a free loopback port");
  return ntohs(address.sin_port);
}

std::string randomHex(std::size_t length) {
  std::random_device random;
  std::string hex;
  for (std::size_t i = 0; i < length; ++i) hex.push_back("0123456789abcdef"[random() % 16]);
  return hex;
}

platform::Result<void> writeFile(const std::filesystem::path& path, const std::string& content,
                                 std::ios::openmode mode = std::ios::trunc) {
  std::ofstream file(path, std::ios::binary | std::ios::out | mode);
  file << content;
  file.close();
  if (!file) return platform::fail("cannot write " + path.string());
  return {};
}

platform::Result<void> chownTree(const std::filesystem::path& root) {
  if (::chown(root.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    return std::unexpected(platform::systemError("chown " + root.string(), errno));
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
      return std::unexpected(platform::systemError("chown " + entry.path().string(), errno));
    }
  }
  return {};
}

}  // namespace

platform::Result<std::unique_ptr<PostgresServer>> PostgresServer::start() {
  if (::access(binary("initdb").c_str(), X_OK) != 0 ||
      ::access(binary("pg_ctl").c_str(), X_OK) != 0) {
    return platform::fail(std::string("PostgreSQL 15's binaries are missing from ") + kBinDir +
                          "; scripts/install-deps.sh installs them (Debian's postgresql-15)");
  }
  std::unique_ptr<PostgresServer> server(new PostgresServer());
  if (auto made = server->initialize(); !made) {
    return std::unexpected(platform::wrapError("cannot make a PostgreSQL cluster", made.error()));
  }
  // The port was free when it was chosen; another process may take it
  // before the server binds it, so a failed start tries another.
  platform::Result<void> started;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto port = freePort();
    if (!port) return std::unexpected(port.error());
    server->port_ = *port;
    started = server->startAgain();
    if (started) return server;
  }
  return std::unexpected(platform::wrapError("cannot start PostgreSQL", started.error()));
}

platform::Result<void> PostgresServer::initialize() {
  password_ = randomHex(24);
  const auto passwordFile = dir_.path() / "password";
  PLATFORM_TRY(writeFile(passwordFile, password_ + "\n"));
  if (::geteuid() == 0) PLATFORM_TRY(chownTree(dir_.path()));
  PLATFORM_TRY(run({binary("initdb"), "--pgdata=" + dataDir().string(), "--username=" + user_,
                    "--pwfile=" + passwordFile.string(), "--auth-local=trust",
                    "--auth-host=scram-sha-256", "--encoding=UTF8", "--locale=C", "--no-sync"}));
  // Loopback and the folder's own socket only; durability is of no use to
  // a cluster that lives for one test process.
  std::string settings = "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '" +
                         dir_.str() +
                         "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                         "max_connections = 40\nshared_buffers = 16MB\n";
  return writeFile(dataDir() / "postgresql.conf", settings, std::ios::app);
}

platform::Result<void> PostgresServer::run(const std::vector<std::string>& argv) const {
  std::vector<std::string> command;
  if (::geteuid() == 0) {
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kUnprivilegedId),
               "--regid=" + std::to_string(kUnprivilegedId), "--clear-groups", "--"};
  }
  command.insert(command.end(), argv.begin(), argv.end());
  platform::process::Options options;
  options.timeLimit = std::chrono::seconds(60);
  auto outcome = platform::process::run(command, std::move(options));
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->exitCode != 0) {
    return platform::fail(argv.front() + " failed (exit " + std::to_string(outcome->exitCode) +
                          "): " + outcome->err + outcome->out);
  }
  return {};
}

platform::Result<void> PostgresServer::startAgain() {
  auto started = run({binary("pg_ctl"), "--pgdata=" + dataDir().string(),
                      "--log=" + (dir_.path() / "server.log").string(), "--wait", "--timeout=60",
                      "--options=-p " + std::to_string(port_), "start"});
  if (!started) {
    return std::unexpected(platform::wrapError(started.error().message, {"its log: " + log()}));
  }
  running_ = true;
  return {};
}

platform::Result<void> PostgresServer::stop() {
  PLATFORM_TRY(run({binary("pg_ctl"), "--pgdata=" + dataDir().string(), "--mode=fast", "--wait",
                    "--timeout=60", "stop"}));
  running_ = false;
  return {};
}

PostgresServer::~PostgresServer() {
  if (running_) {
    (void)run(
        {binary("pg_ctl"), "--pgdata=" + dataDir().string(), "--mode=immediate", "--wait", "stop"});
  }
}

std::string PostgresServer::conninfo(std::string_view database) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + std::string(database) +
         " user=" + user_ + " password=" + password_ + " connect_timeout=10";
}

std::string PostgresServer::socketConninfo(std::string_view database) const {
  return "host=" + dir_.str() + " port=" + std::to_string(port_) +
         " dbname=" + std::string(database) + " user=" + user_;
}

platform::Result<void> PostgresServer::execute(std::string_view database,
                                               const std::string& sql) const {
  PGconn* connection = PQconnectdb(socketConninfo(database).c_str());
  std::string failure;
  if (PQstatus(connection) != CONNECTION_OK) {
    failure = PQerrorMessage(connection);
  } else {
    PGresult* result = PQexec(connection, sql.c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      failure = PQresultErrorMessage(result);
    }
    PQclear(result);
  }
  PQfinish(connection);
  if (!failure.empty()) return platform::fail(sql + ": " + failure);
  return {};
}

platform::Result<std::string> PostgresServer::createDatabase() {
  const std::string name =
      "test_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  PLATFORM_TRY(execute("postgres", "CREATE DATABASE " + name));
  return conninfo(name);
}

std::string PostgresServer::log() const {
  std::ifstream file(dir_.path() / "server.log", std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(file), {});
  constexpr std::size_t kTail = 4000;
  return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

platform::Result<PostgresServer*> sharedPostgres() {
  static auto server = PostgresServer::start();
  if (!server) return std::unexpected(server.error());
  return server->get();
}

}  // namespace testsupport
