/*
 * Builds a private PostgreSQL cluster in a temporary folder and runs its server as a child of the
 * test process. start() has initialize() create and configure the cluster once, then tries ports
 * until startAgain() sees the server answer. The server's programs run through setpriv, which
 * drops root where needed. Administrative SQL takes the Unix socket, while createDatabase() hands
 * out TCP connection strings with the password. pid_ and running_ follow the child, and
 * endServer() clears both, so stop() and startAgain() can alternate on the same cluster and port.
 */
#include "support/postgres.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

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
  // The address carries port 0, which asks the system to pick a free port; getsockname then tells
  // which one it was.
  const bool bound = socket != loopback::kNoSocket &&
                     ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Closed before returning, since the server itself has to bind this port.
  if (socket != loopback::kNoSocket) loopback::closeSocket(socket);
  if (!bound) return platform::fail("cannot find a free loopback port");
  return ntohs(address.sin_port);
}

// Hex digits need no quoting, so the result can stand as it is in a connection string. Each digit
// holds 4 bits: 24 of them make up to 96.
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
  // Closing flushes the buffer, so a write that fails only at that point (a full disk) still shows
  // in the check below.
  file.close();
  if (!file) return platform::fail("cannot write " + path.string());
  return {};
}

// initdb runs as nobody and must be able to read the password file and create the data folder
// here. What it creates then has the right owner by itself.
platform::Result<void> chownTree(const std::filesystem::path& root) {
  if (::chown(root.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
    return std::unexpected(platform::systemError("chown " + root.string(), errno));
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // lchown changes a symbolic link itself, not the file it points to.
    if (::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
      return std::unexpected(platform::systemError("chown " + entry.path().string(), errno));
    }
  }
  return {};
}

// `argv` as the cluster's owner: nobody when the tests run as root.
std::vector<std::string> asOwner(const std::vector<std::string>& argv, bool endsWithThisProcess) {
  // setpriv replaces itself with the program it is given, so the pid of the spawned child is that
  // of postgres, and signals reach the server directly.
  std::vector<std::string> command = {"/usr/bin/setpriv"};
  if (::geteuid() == 0) {
    command.insert(command.end(), {"--reuid=" + std::to_string(kUnprivilegedId),
                                   "--regid=" + std::to_string(kUnprivilegedId), "--clear-groups"});
  }
  // A test process that crashes or is killed for its time takes its server
  // with it (a fast shutdown), instead of leaving it running.
  if (endsWithThisProcess) command.emplace_back("--pdeathsig=INT");
  // Ends setpriv's own options; without it, "-D" or "--pgdata" could be taken for one of them.
  command.emplace_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// Runs one of the server's programs to its end.
platform::Result<void> run(const std::vector<std::string>& argv) {
  platform::process::Options options;
  options.timeLimit = std::chrono::seconds(60);
  auto outcome = platform::process::run(asOwner(argv, false), std::move(options));
  // Two kinds of failure: here the program could not be run to an end, below it ended with an
  // error of its own, and its output says why.
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->exitCode != 0) {
    return platform::fail(argv.front() + " failed (exit " + std::to_string(outcome->exitCode) +
                          "): " + outcome->err + outcome->out);
  }
  return {};
}

// Starts `argv` in the background, its output appended to `logPath`.
platform::Result<pid_t> spawn(const std::vector<std::string>& argv, const std::string& logPath) {
  // Built before the fork: in a process with several threads the child may only make
  // async-signal-safe calls until it execs, which rules out allocating memory.
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(platform::systemError("fork", errno));
  // The child leaves by execv or _exit only, so the parent's exit handlers and buffered output are
  // not run a second time. A failed exec is no error of spawn(): it ends the child with 127, which
  // startAgain() notices through waitpid.
  if (pid == 0) {
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || none < 0 || ::dup2(none, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) {
      ::_exit(126);
    }
    ::execv(arguments[0], arguments.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

platform::Result<std::unique_ptr<PostgresServer>> PostgresServer::start() {
  if (::access(binary("initdb").c_str(), X_OK) != 0 ||
      ::access(binary("postgres").c_str(), X_OK) != 0) {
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
  // All attempts share the one cluster; only the port changes. When the third fails as well,
  // `started` holds its error for the message below.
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
  // The order matters: the password file must exist before chownTree() hands it to nobody, and
  // initdb must have run before settings can be appended to the postgresql.conf it writes.
  PLATFORM_TRY(writeFile(passwordFile, password_ + "\n"));
  if (::geteuid() == 0) PLATFORM_TRY(chownTree(dir_.path()));
  // Trust on the local socket is what lets socketConninfo() do without a password; TCP connections
  // have to prove theirs by SCRAM.
  PLATFORM_TRY(run({binary("initdb"), "--pgdata=" + dataDir().string(), "--username=" + user_,
                    "--pwfile=" + passwordFile.string(), "--auth-local=trust",
                    "--auth-host=scram-sha-256", "--encoding=UTF8", "--locale=C", "--no-sync"}));
  // Loopback and the folder's own socket only; durability is of no use to
  // a cluster that lives for one test process.
  std::string settings = "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '" +
                         dir_.str() +
                         "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                         "max_connections = 40\nshared_buffers = 16MB\n";
  // Appending is enough to override initdb's defaults, as PostgreSQL takes the last value of a
  // setting that appears twice.
  return writeFile(dataDir() / "postgresql.conf", settings, std::ios::app);
}

// Call this only while no server runs: pid_ is overwritten, and a former child could then no
// longer be stopped or reaped.
platform::Result<void> PostgresServer::startAgain() {
  const auto argv =
      asOwner({binary("postgres"), "-D", dataDir().string(), "-p", std::to_string(port_)}, true);
  pid_ = PLATFORM_TRY(spawn(argv, (dir_.path() / "server.log").string()));
  const auto ping = socketConninfo("postgres");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG gives 0 while the server runs. When it gives the pid, the child is already reaped,
    // so pid_ is cleared to keep endServer() from signalling it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return platform::fail("postgres ended as it started; its log: " + log());
    }
    // A server that is still starting up gives another answer than PQPING_OK, and the loop asks
    // again after 20 ms.
    if (PQping(ping.c_str()) == PQPING_OK) {
      running_ = true;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Ends and reaps the silent server, so that a next attempt finds the data folder free.
  endServer(SIGQUIT);
  return platform::fail("postgres did not answer within a minute; its log: " + log());
}

// Does nothing without a child, as when the destructor runs after stop(). SIGINT asks postgres for
// a fast shutdown, SIGQUIT for an immediate one that skips the final checkpoint.
void PostgresServer::endServer(int signal) {
  if (pid_ < 0) return;
  ::kill(pid_, signal);
  int status = 0;
  // Only an interrupted wait is repeated; after it the child is gone and its pid must not be used
  // again.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  running_ = false;
}

platform::Result<void> PostgresServer::stop() {
  if (!running_) return platform::fail("the server is not running");
  endServer(SIGINT);  // a fast shutdown: every session is ended
  return {};
}

// Runs before dir_ is destroyed, so the server has ended before its folder goes.
PostgresServer::~PostgresServer() { endServer(SIGQUIT); }

std::string PostgresServer::conninfo(std::string_view database) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + std::string(database) +
         " user=" + user_ + " password=" + password_ + " connect_timeout=10";
}

// libpq takes a host that starts with a slash for the folder of a Unix socket. The port is still
// needed, being part of the socket's file name.
std::string PostgresServer::socketConninfo(std::string_view database) const {
  return "host=" + dir_.str() + " port=" + std::to_string(port_) +
         " dbname=" + std::string(database) + " user=" + user_;
}

platform::Result<void> PostgresServer::execute(std::string_view database,
                                               const std::string& sql) const {
  // Even a failed connection gives an object that PQfinish must free. The error texts belong to
  // the connection or the result, so they are copied into `failure` before those are released.
  PGconn* connection = PQconnectdb(socketConninfo(database).c_str());
  std::string failure;
  if (PQstatus(connection) != CONNECTION_OK) {
    failure = PQerrorMessage(connection);
  } else {
    // Several statements in one string run as a single transaction, unless they contain
    // transaction commands, and the result is that of the last one run.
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
  // For process 4321 the first name is test_4321_1, the next test_4321_2. Such names need no
  // quoting in SQL or in a connection string.
  const std::string name =
      "test_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  // Sent on its own, since CREATE DATABASE cannot run inside a transaction block.
  PLATFORM_TRY(execute("postgres", "CREATE DATABASE " + name));
  return conninfo(name);
}

std::string PostgresServer::log() const {
  std::ifstream file(dir_.path() / "server.log", std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(file), {});
  constexpr std::size_t kTail = 4000;
  // Keeps the end, where the cause of a failure tends to be: of 10000 bytes, those from 6000 on.
  return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

platform::Result<PostgresServer*> sharedPostgres() {
  // Initialized once, even with several threads calling. A failed start is kept too: later calls
  // return the same error without another try.
  static auto server = PostgresServer::start();
  if (!server) return std::unexpected(server.error());
  return server->get();
}

}  // namespace testsupport
