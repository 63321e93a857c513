// zolvi-instance: a local server for zolvi's edge-function API.

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "instance/http/access_log.hpp"
#include "instance/options.hpp"
#include "instance/server.hpp"
#include "instance/store/store.hpp"

namespace {

using namespace zolvi::instance;

int fail(const std::string& message) {
  std::cerr << "zolvi-instance: " << message << '\n';
  return 1;
}

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// SIGINT and SIGTERM are blocked in every thread and taken by one waiting
// thread, which stops the server; the main thread then closes the database.
int serve(InstanceServer& server) {
  const sigset_t signals = stopSignals();
  std::thread waiter([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  });
  const bool served = server.run();
  // Wakes the waiter when the server ended without a signal: SIGTERM is blocked
  // in every thread, so it only ends the waiter's sigwait and terminates nothing.
  // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread)
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return served ? 0 : fail("the server stopped unexpectedly");
}

}  // namespace

int main(int argc, char** argv) {
  const char* environmentKey = std::getenv(std::string(kKeyVariable).c_str());
  auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc),
                              environmentKey ? environmentKey : "");
  if (!options) {
    fail(options.error().message);
    std::cerr << "Run 'zolvi-instance --help' for usage.\n";
    return 1;
  }
  if (options->showHelp) {
    std::cout << usageText();
    return 0;
  }

  // Before any thread exists, so that every thread inherits the mask.
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that hangs up must not end the process. Ignoring a valid signal
  // cannot fail, so the previous handler it returns is of no use.
  static_cast<void>(signal(SIGPIPE, SIG_IGN));

  std::error_code error;
  std::filesystem::create_directories(options->dataDir, error);
  if (error)
    return fail("cannot create the data directory " + options->dataDir + ": " + error.message());
  auto store = Store::open(options->dataDir);
  if (!store) return fail(store.error().message);

  AccessLog log(std::cerr);
  InstanceServer server(**store, log,
                        ServerSettings{options->key, options->maxBodyBytes, options->headerTimeout,
                                       options->maxHeldBodyBytes});
  auto port = server.bind(options->port);
  if (!port) return fail(port.error().message);
  std::cout << "http://" << kLoopbackHost << ":" << *port << std::endl;
  return serve(server);
}
