#pragma once

// A throwaway PostgreSQL 15 server made from Debian's binaries for the tests
// that need a real one: a fresh cluster in a temporary folder, listening on a
// free port of 127.0.0.1 and on a Unix socket in that folder, never anywhere
// else; stopped and removed when the value goes (the server also ends with
// the test process, however that ends). When the tests run as root
// the server runs as nobody, since it refuses root. Connections over TCP need
// the password of the cluster's one user; those over the socket do not.
//
// Tests that use it carry the ctest label postgres (tests/CMakeLists.txt: a
// suite whose name starts with "Postgres", or a parameter named "Postgres").

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "support/temp_dir.hpp"

namespace testsupport {

class PostgresServer {
 public:
  // Makes the cluster and starts it. Fails with a clear message when the
  // binaries are missing (scripts/install-deps.sh installs them).
  static platform::Result<std::unique_ptr<PostgresServer>> start();

  ~PostgresServer();  // stops the server at once and removes its folder
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Stops the server (its sessions end) and starts the same cluster again on
  // the same port, as a restart of the database would.
  platform::Result<void> stop();
  platform::Result<void> startAgain();
  bool running() const { return running_; }

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // A libpq connection string for `database` over TCP, with the password.
  std::string conninfo(std::string_view database) const;
  // The same through the Unix socket, without a password.
  std::string socketConninfo(std::string_view database) const;

  // A new, empty database of its own for one test; its conninfo(). Every
  // call gives another one.
  platform::Result<std::string> createDatabase();
  // Runs SQL statements through the socket as the cluster's superuser.
  platform::Result<void> execute(std::string_view database, const std::string& sql) const;

  // What the server wrote to its log so far (for a failing test's message).
  std::string log() const;

 private:
  PostgresServer() = default;
  platform::Result<void> initialize();
  std::filesystem::path dataDir() const { return dir_.path() / "data"; }
  void endServer(int signal);  // signals postgres and waits for its end

  TempDir dir_;
  std::string user_ = "zolvi_test";
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;  // postgres itself, a child of this process
  bool running_ = false;
  int databases_ = 0;
};

// One server for the whole test process, started on first use, stopped when
// the process ends. Tests that stop the server start one of their own.
platform::Result<PostgresServer*> sharedPostgres();

}  // namespace testsupport
