#include "instance/program.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "instance/api/deploy_target.hpp"
#include "instance/http/access_log.hpp"
#include "instance/options.hpp"
#include "instance/server.hpp"
#include "instance/store/store.hpp"

namespace zolvi::instance {
namespace {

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

// Every connection and every deploy's files take a descriptor; the usual soft
// limit of 1,024 runs out under load long before the hard limit does. Where the
// limit cannot be raised, the instance runs with the one it has.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));
}

// The data folder holds the database, that is function code and secret
// digests: it is the instance's user's alone, made so when it exists already.
platform::Result<void> makePrivateDataDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  if (error) {
    return platform::fail("cannot create the data directory " + path + ": " + error.message());
  }
  return {};
}

// What the deploy target holds open while the server runs.
struct OpenTarget {
  std::unique_ptr<FunctionsFolder> folder;
  std::unique_ptr<FolderProjection> projection;  // writes `folder`; destroyed before it
  std::unique_ptr<SecretsFile> secrets;
  DeployTarget view() const { return DeployTarget{folder.get(), secrets.get(), projection.get()}; }
};

// Opens the functions folder and the secrets file that the options name and
// brings them in line with the database, before any request is served.
platform::Result<OpenTarget> openTarget(const Options& options, const ProgramHooks& hooks,
                                        Store& store, AccessLog& log) {
  OpenTarget target;
  if (!options.functionsDir.empty()) {
    auto folder = FunctionsFolder::open(options.functionsDir, {hooks.beforeSwap, {}});
    if (!folder) return std::unexpected(folder.error());
    if (!(*folder)->exchangesAtomically()) {
      log.note(
          "functions folder: the file system cannot exchange folders atomically; a "
          "redeployed function is missing for a moment while it is replaced");
    }
    target.folder = std::move(*folder);
    target.projection = std::make_unique<FolderProjection>(store, *target.folder, log);
    if (auto reconciled = target.projection->reconcile("the start"); !reconciled) {
      return std::unexpected(reconciled.error());
    }
    target.projection->resyncEvery(options.resyncPeriod);
  }
  if (!options.secretsEnvFile.empty()) {
    auto secrets = SecretsFile::open(options.secretsEnvFile);
    if (!secrets) return std::unexpected(secrets.error());
    if (auto adopted = adoptSecretsFromFile(store, **secrets, log); !adopted) {
      return std::unexpected(adopted.error());
    }
    if (auto reported = reportSecretsWithoutValues(store, **secrets, log); !reported) {
      return std::unexpected(reported.error());
    }
    target.secrets = std::move(*secrets);
  }
  return target;
}

}  // namespace

int runInstance(int argc, char** argv, const ProgramHooks& hooks) {
  const auto variable = [](std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return std::string(value ? value : "");
  };
  auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc),
                              variable(kKeyVariable), variable(kPreviousKeyVariable));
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
  raiseOpenFileLimit();

  if (auto made = makePrivateDataDirectory(options->dataDir); !made) {
    return fail(made.error().message);
  }
  auto store = Store::open(options->dataDir);
  if (!store) return fail(store.error().message);

  AccessLog log(std::cerr);
  auto target = openTarget(*options, hooks, **store, log);
  if (!target) return fail(target.error().message);
  InstanceServer server(
      **store, log,
      ServerSettings{options->key, options->maxBodyBytes, options->headerTimeout,
                     options->maxHeldBodyBytes, options->listenAddress, target->view(),
                     options->maxHeldAnswerBytes, options->previousKey});
  auto port = server.bind(options->port);
  if (!port) return fail(port.error().message);
  std::cout << "http://" << options->listenAddress << ":" << *port << std::endl;
  return serve(server);
}

}  // namespace zolvi::instance
