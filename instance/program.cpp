#include "instance/program.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "instance/api/deploy_target.hpp"
#include "instance/follower.hpp"
#include "instance/http/access_log.hpp"
#include "instance/options.hpp"
#include "instance/server.hpp"
#include "instance/store/postgres_store.hpp"
#include "instance/store/pq.hpp"
#include "instance/store/sqlite_store.hpp"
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
// thread, which calls `stop`; `run` returns after that, and the main thread
// then closes the stores. False when `run` ended unexpectedly.
bool runUntilStopped(const std::function<bool()>& run, const std::function<void()>& stop) {
  const sigset_t signals = stopSignals();
  std::thread waiter([&stop, signals] {
    int received = 0;
    sigwait(&signals, &received);
    stop();
  });
  const bool ran = run();
  // Wakes the waiter when `run` ended without a signal: SIGTERM is blocked in
  // every thread, so it only ends the waiter's sigwait and terminates nothing.
  // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread)
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return ran;
}

// The API on the port the options name, whose URL is the first line on
// standard output; `alongside` runs beside it until the server stops.
int serve(const Options& options, Store& store, AccessLog& log, DeployTarget target,
          Follower* alongside = nullptr) {
  std::function<bool()> ready;  // empty: ready as soon as it serves
  if (alongside) ready = [alongside] { return alongside->ready(); };
  InstanceServer server(
      store, log,
      ServerSettings{options.key, options.maxBodyBytes, options.headerTimeout,
                     options.maxHeldBodyBytes, options.listenAddress, target,
                     options.maxHeldAnswerBytes, options.previousKey, std::move(ready)});
  auto port = server.bind(options.port);
  if (!port) return fail(port.error().message);
  std::cout << "http://" << options.listenAddress << ":" << *port << std::endl;
  const auto run = [&server, alongside] {
    if (!alongside) return server.run();
    std::thread following([alongside] { alongside->run(); });
    const bool served = server.run();
    alongside->stop();
    following.join();
    return served;
  };
  const auto stop = [&server, alongside] {
    server.stop();
    if (alongside) alongside->stop();
  };
  return runUntilStopped(run, stop) ? 0 : fail("the server stopped unexpectedly");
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

std::string counted(std::size_t count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Copies the SQLite store of another data folder into the shared store and
// says what it copied.
int importStore(const std::string& dataDir, PostgresStore& store) {
  // Opening would make an empty database where there is none.
  if (!std::filesystem::exists(std::filesystem::path(dataDir) / kDatabaseFileName)) {
    return fail("cannot import from " + dataDir + ": it holds no " + kDatabaseFileName);
  }
  auto source = Store::open(dataDir);
  if (!source) return fail("cannot import from " + dataDir + ": " + source.error().message);
  auto summary = store.importFrom(**source);
  if (!summary) return fail("cannot import from " + dataDir + ": " + summary.error().message);
  std::cout << "imported " << counted(summary->functions, "function") << ", "
            << counted(summary->secrets, "secret") << " and "
            << counted(summary->folders, "managed folder") << " from " << dataDir << std::endl;
  return 0;
}

// Keeps the functions folder in line with the shared store, with this
// machine's record of it below the data folder; serves the API too when
// given a port.
int follow(const Options& options, const ProgramHooks& hooks, PostgresStore& shared,
           AccessLog& log) {
  if (auto made = makePrivateDataDirectory(options.dataDir); !made) {
    return fail(made.error().message);
  }
  auto local = Store::open(options.dataDir);
  if (!local) return fail(local.error().message);
  auto folder = FunctionsFolder::open(options.functionsDir, {hooks.beforeSwap, {}});
  if (!folder) return fail(folder.error().message);
  if (!(*folder)->exchangesAtomically()) {
    log.note(
        "functions folder: the file system cannot exchange folders atomically; a "
        "redeployed function is missing for a moment while it is replaced");
  }
  // Listening before the first pass: no change after it goes unheard.
  auto feed = shared.openChangeFeed();
  if (!feed) return fail(feed.error().message);
  Follower follower(
      shared, **local, **folder, **feed, log,
      FollowerSettings{.resyncPeriod = options.resyncPeriod, .readyFile = options.readyFile});
  // The API then only stores: the follow loop writes the folder, woken by
  // the change's hint like every other follower.
  if (options.listens) return serve(options, shared, log, {}, &follower);
  runUntilStopped(
      [&follower] {
        follower.run();
        return true;
      },
      [&follower] { follower.stop(); });
  return 0;
}

int runOnPostgres(const Options& options, const ProgramHooks& hooks, AccessLog& log) {
  auto store = PostgresStore::open(PostgresSettings{options.storeConnection, options.storeSchema});
  if (!store) return fail(store.error().message);
  if (!options.importFrom.empty()) return importStore(options.importFrom, **store);
  log.note("store: PostgreSQL " + describeConnection(options.storeConnection) + ", schema " +
           options.storeSchema);
  if (options.follow) return follow(options, hooks, **store, log);
  return serve(options, **store, log, {});
}

int runOnSqlite(const Options& options, const ProgramHooks& hooks, AccessLog& log) {
  if (auto made = makePrivateDataDirectory(options.dataDir); !made) {
    return fail(made.error().message);
  }
  auto store = Store::open(options.dataDir);
  if (!store) return fail(store.error().message);
  auto target = openTarget(options, hooks, **store, log);
  if (!target) return fail(target.error().message);
  return serve(options, **store, log, target->view());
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
  // A ready file left by a run that was killed would report this one ready
  // while it connects and opens its stores, and after it failed to.
  if (options->follow && !options->readyFile.empty()) {
    if (auto removed = removeReadyFile(options->readyFile); !removed) {
      return fail(removed.error().message);
    }
  }

  // Before any thread exists, so that every thread inherits the mask.
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that hangs up must not end the process. Ignoring a valid signal
  // cannot fail, so the previous handler it returns is of no use.
  static_cast<void>(signal(SIGPIPE, SIG_IGN));
  raiseOpenFileLimit();

  AccessLog log(std::cerr);
  if (options->postgres()) return runOnPostgres(*options, hooks, log);
  return runOnSqlite(*options, hooks, log);
}

}  // namespace zolvi::instance
