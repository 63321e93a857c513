// Several zolvi-instance processes on one Postgres store: two serve the API
// and three follow the store, each into a functions folder of its own.
// Whatever reaches the store through either API reaches every folder whole; a
// follower that was stopped, that hears no announcement at all, or whose
// session ended, catches up by itself; one started late is ready only once its
// folder is whole; and a restart of the database costs at most the deploys it
// interrupted.
//
// Every wait polls until its condition holds; the bounds are guards against
// a fault, not the speed expected.

#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "running_instance.hpp"
#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/postgres.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testkit;
using testsupport::filesBelow;
using testsupport::InstanceProcess;
using testsupport::PostgresServer;
using testsupport::TempDir;
using Tree = std::map<std::string, std::string>;

constexpr char kProcessKey[] = "cluster-test-key";
constexpr auto kGuard = 15s;

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = kGuard) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

struct Answer {
  int status = 0;  // 0: no answer at all
  std::string body;
  // 201 for a new function, 200 for a redeploy.
  bool stored() const { return status == 201 || status == 200; }
  int version() const {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    return json.is_object() && json.contains("version") ? json["version"].get<int>() : 0;
  }
};

Answer answerOf(const httplib::Result& result) {
  if (!result) return {0, httplib::to_string(result.error())};
  return {result->status, result->body};
}

httplib::Client clientOf(const std::string& url) {
  httplib::Client client(url);
  client.set_read_timeout(30s);
  client.set_write_timeout(30s);
  return client;
}

// A function's files: the form's names to their contents.
using Files = std::vector<FormFile>;

Answer deploy(const std::string& url, const std::string& slug, const Files& files) {
  auto client = clientOf(url);
  return answerOf(client.Post(deployPath(slug), {{"apiKey", kProcessKey}},
                              deployForm(slug, metadataFor(slug), files), kFormType));
}

Answer remove(const std::string& url, const std::string& slug) {
  auto client = clientOf(url);
  return answerOf(client.Delete(std::string(kFunctions) + "/" + slug, {{"apiKey", kProcessKey}}));
}

// What a follower's folder holds for a function deployed with `files` (its
// own files; the shared ones land in _shared/).
Tree served(const Files& files) {
  Tree tree;
  for (const auto& file : files) {
    if (!file.name.starts_with("../")) tree[file.name] = file.content;
  }
  return tree;
}

struct Follower {
  TempDir data;
  TempDir functions;
  std::unique_ptr<InstanceProcess> process;

  fs::path readyFile() const { return data.path() / "ready"; }
  Tree folder(const std::string& slug) const { return filesBelow(functions.path() / slug); }
  std::string log() const { return process ? process->log() : ""; }
};

// API processes and followers on the store at `conninfo`, with `env` added
// to their environment.
class Cluster {
 public:
  explicit Cluster(std::string conninfo, std::vector<std::string> env = {})
      : conninfo_(std::move(conninfo)), env_(std::move(env)) {}

  void startApis(int count) {
    for (int i = 0; i < count; ++i) {
      auto& data = apiData_.emplace_back(std::make_unique<TempDir>());
      auto api = InstanceProcess::start({data->str(), kProcessKey, {"--store", conninfo_}, env_});
      ASSERT_TRUE(api.has_value()) << api.error().message;
      apis_.push_back(std::move(*api));
    }
  }

  // Starts the API processes and the followers and waits until every
  // follower is ready.
  void start(int apis, int followers, int resyncSeconds = 30) {
    ASSERT_NO_FATAL_FAILURE(startApis(apis));
    ASSERT_NO_FATAL_FAILURE(startFollowers(followers, resyncSeconds));
    ASSERT_NO_FATAL_FAILURE(awaitReady());
  }

  // Starts the followers without waiting for them to be ready.
  void startFollowers(int count, int resyncSeconds = 30) {
    for (int i = 0; i < count; ++i) {
      auto& follower = *followers_.emplace_back(std::make_unique<Follower>());
      auto started = InstanceProcess::start(
          {follower.data.str(),
           kProcessKey,
           {"--store", conninfo_, "--follow", "--functions-dir", follower.functions.str(),
            "--ready-file", follower.readyFile().string(), "--resync-seconds",
            std::to_string(resyncSeconds)},
           env_,
           {},
           false});
      ASSERT_TRUE(started.has_value()) << started.error().message;
      follower.process = std::move(*started);
    }
  }

  void awaitReady() {
    for (const auto& follower : followers_) {
      ASSERT_TRUE(eventually([&] { return fs::exists(follower->readyFile()); }))
          << "a follower never became ready: " << follower->log();
    }
  }

  const std::string& api(std::size_t i) const { return apis_.at(i)->url(); }
  Follower& follower(std::size_t i) { return *followers_.at(i); }
  std::size_t followers() const { return followers_.size(); }

  // Waits until every follower's folder of `slug` is `wanted` (empty: gone).
  // Once a test has failed, the next waits do not wait for long.
  void expectEverywhere(const std::string& slug, const Tree& wanted) {
    const auto within = testing::Test::HasFailure() ? 1s : kGuard;
    for (const auto& follower : followers_) {
      EXPECT_TRUE(eventually([&] { return follower->folder(slug) == wanted; }, within))
          << slug << " is not as deployed: " << testing::PrintToString(follower->folder(slug))
          << "\n"
          << follower->log();
    }
  }

  // No process wrote the store's password anywhere.
  void expectNoPasswordInLogs(const std::string& password) const {
    for (const auto& api : apis_) EXPECT_EQ(api->log().find(password), std::string::npos);
    for (const auto& follower : followers_) {
      EXPECT_EQ(follower->log().find(password), std::string::npos);
    }
  }

 private:
  std::string conninfo_;
  std::vector<std::string> env_;
  std::vector<std::unique_ptr<TempDir>> apiData_;
  std::vector<std::unique_ptr<InstanceProcess>> apis_;
  std::vector<std::unique_ptr<Follower>> followers_;
};

// A fresh database on the test process's shared server.
std::string freshDatabase() {
  auto server = testsupport::sharedPostgres();
  if (!server) {
    ADD_FAILURE() << server.error().message;
    return {};
  }
  auto database = (*server)->createDatabase();
  if (!database) ADD_FAILURE() << database.error().message;
  return database.value_or("");
}

// A process held stopped (SIGSTOP) until resumed or the value goes.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Stopped() { resume(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// The first column of every row `sql` answers, through a connection of the
// test's own; empty when it fails.
std::vector<std::string> rows(const std::string& conninfo, const char* sql) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) return {};
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql), PQclear);
  std::vector<std::string> values;
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return values;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    values.emplace_back(PQgetvalue(result.get(), row, 0));
  }
  return values;
}

// The server processes of the database's sessions that listen for the
// store's announcements (a follower's change feed does nothing else).
std::vector<pid_t> listeningSessions(const std::string& conninfo) {
  std::vector<pid_t> pids;
  for (const auto& pid : rows(conninfo,
                              "SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                              "AND pid <> pg_backend_pid() AND query ILIKE 'listen%'")) {
    pids.push_back(std::stoi(pid));
  }
  return pids;
}

TEST(PostgresCluster, DeploysAndDeletesThroughEitherApiReachEveryFolder) {
  const auto store = freshDatabase();
  ASSERT_FALSE(store.empty());
  Cluster cluster(store);
  ASSERT_NO_FATAL_FAILURE(cluster.start(2, 3));

  // A resync period of 30 s: within the guard, only the announcements can
  // have brought these.
  const Files alpha = {{"index.ts", "// alpha 1\n"}, {"lib/a.ts", "export const a = 1;\n"}};
  const Files beta = {{"index.ts", "import '../_shared/util.ts';\n"},
                      {"../_shared/util.ts", "export const util = 'beta';\n"}};
  EXPECT_EQ(deploy(cluster.api(0), "alpha", alpha).status, 201);
  EXPECT_EQ(deploy(cluster.api(1), "beta", beta).status, 201);
  cluster.expectEverywhere("alpha", served(alpha));
  cluster.expectEverywhere("beta", served(beta));
  cluster.expectEverywhere("_shared", {{"util.ts", "export const util = 'beta';\n"}});

  // Versions count across the API processes.
  const Files alphaAgain = {{"index.ts", "// alpha 2\n"}};
  const auto redeployed = deploy(cluster.api(1), "alpha", alphaAgain);
  EXPECT_EQ(redeployed.status, 200);
  EXPECT_EQ(redeployed.version(), 2) << redeployed.body;
  cluster.expectEverywhere("alpha", served(alphaAgain));

  EXPECT_EQ(remove(cluster.api(0), "alpha").status, 200);
  cluster.expectEverywhere("alpha", {});
  cluster.expectEverywhere("beta", served(beta));
}

TEST(PostgresCluster, ConcurrentRedeploysOfOneSlugLeaveEveryFolderAtOneWholeVersion) {
  const auto store = freshDatabase();
  ASSERT_FALSE(store.empty());
  Cluster cluster(store);
  ASSERT_NO_FATAL_FAILURE(cluster.start(2, 3));

  // Each API gets versions of its own shape: a file only its versions have,
  // and one token in every file, so a mix of two versions shows.
  constexpr int kDeploysEach = 8;
  const auto version = [](int api, int round) {
    const std::string token = "api" + std::to_string(api) + "-round" + std::to_string(round);
    return Files{{"index.ts", "// " + token + "\n"},
                 {"lib/common.ts", token},
                 {"lib/only-api" + std::to_string(api) + ".ts", token}};
  };
  std::mutex guard;
  std::map<int, Files> byVersion;  // what each answered version holds
  std::vector<std::thread> deployers;
  deployers.reserve(2);
  for (int api = 0; api < 2; ++api) {
    deployers.emplace_back([&, api] {
      for (int round = 0; round < kDeploysEach; ++round) {
        const auto files = version(api, round);
        const auto answer = deploy(cluster.api(api), "race", files);
        const std::lock_guard lock(guard);
        EXPECT_TRUE(answer.stored()) << answer.status << " " << answer.body;
        EXPECT_TRUE(byVersion.emplace(answer.version(), files).second)
            << "version " << answer.version() << " answered twice";
      }
    });
  }
  for (auto& deployer : deployers) deployer.join();

  ASSERT_EQ(byVersion.size(), 2u * kDeploysEach);
  EXPECT_EQ(byVersion.begin()->first, 1);
  EXPECT_EQ(byVersion.rbegin()->first, 2 * kDeploysEach);
  cluster.expectEverywhere("race", served(byVersion.rbegin()->second));
}

TEST(PostgresCluster, AStoppedFollowerCatchesUpOnceItRunsAgain) {
  const auto store = freshDatabase();
  ASSERT_FALSE(store.empty());
  Cluster cluster(store);
  ASSERT_NO_FATAL_FAILURE(cluster.start(2, 3, 1));
  const Files first = {{"index.ts", "// first\n"}};
  ASSERT_EQ(deploy(cluster.api(0), "kept", first).status, 201);
  cluster.expectEverywhere("kept", served(first));

  Follower& stopped = cluster.follower(2);
  Stopped pause(stopped.process->pid());
  const Files second = {{"index.ts", "// second\n"}, {"lib/new.ts", "new"}};
  const Files added = {{"index.ts", "// added\n"}};
  ASSERT_TRUE(deploy(cluster.api(1), "kept", second).stored());
  ASSERT_EQ(deploy(cluster.api(0), "added", added).status, 201);
  // The running followers have both, the stopped one neither.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(eventually([&] { return cluster.follower(i).folder("added") == served(added); }));
  }
  EXPECT_EQ(stopped.folder("kept"), served(first));
  EXPECT_TRUE(stopped.folder("added").empty());

  // Nothing changes from here on: it catches up by itself.
  pause.resume();
  cluster.expectEverywhere("kept", served(second));
  cluster.expectEverywhere("added", served(added));
}

// The follower's listening session is held stopped inside the database, so
// no announcement can reach it: its resync alone brings the change.
TEST(PostgresCluster, AFollowerThatHearsNothingCatchesUpThroughItsResync) {
  const auto store = freshDatabase();
  ASSERT_FALSE(store.empty());
  Cluster cluster(store);
  ASSERT_NO_FATAL_FAILURE(cluster.start(1, 1, 1));
  std::vector<pid_t> listening;
  ASSERT_TRUE(eventually([&] { return (listening = listeningSessions(store)).size() == 1; }))
      << listening.size() << " listening sessions";

  Stopped deaf(listening.front());
  const Files files = {{"index.ts", "// unannounced\n"}};
  ASSERT_EQ(deploy(cluster.api(0), "quiet", files).status, 201);
  cluster.expectEverywhere("quiet", served(files));
}

// The listening session of a stopped follower ends, and a change is made
// that nobody announces to it: once it runs again, its reconnect's whole pass
// brings the change, long before its resync (30 s) would.
TEST(PostgresCluster, AFollowerWhoseSessionEndedCatchesUpWhenItListensAgain) {
  const auto store = freshDatabase();
  ASSERT_FALSE(store.empty());
  Cluster cluster(store);
  ASSERT_NO_FATAL_FAILURE(cluster.start(1, 1));
  ASSERT_TRUE(eventually([&] { return listeningSessions(store).size() == 1; }));

  const Files files = {{"index.ts", "// while away\n"}};
  {
    Stopped pause(cluster.follower(0).process->pid());
    rows(store,
         "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
         "current_database() AND pid <> pg_backend_pid() AND query ILIKE 'listen%'");
    ASSERT_TRUE(eventually([&] { return listeningSessions(store).empty(); }));
    ASSERT_EQ(deploy(cluster.api(0), "missed", files).status, 201);
  }
  cluster.expectEverywhere("missed", served(files));
  EXPECT_TRUE(eventually([&] { return listeningSessions(store).size() == 1; }))
      << "it does not listen again";
}

TEST(PostgresCluster, AFollowerStartedLateIsReadyOnlyWithItsWholeFolder) {
  const auto store = freshDatabase();
  ASSERT_FALSE(store.empty());
  Cluster cluster(store);
  ASSERT_NO_FATAL_FAILURE(cluster.startApis(1));
  // Enough functions that the first pass takes a while.
  constexpr int kFunctions = 40;
  std::map<std::string, Files> deployed;
  for (int i = 0; i < kFunctions; ++i) {
    const std::string slug = "fn-" + std::to_string(i);
    deployed[slug] = {{"index.ts", "// " + slug + "\n"},
                      {"lib/a.ts", slug + " a"},
                      {"lib/deep/b.ts", std::string(4096, 'b') + slug}};
    ASSERT_EQ(deploy(cluster.api(0), slug, deployed[slug]).status, 201);
  }

  ASSERT_NO_FATAL_FAILURE(cluster.startFollowers(1));
  Follower& late = cluster.follower(0);
  ASSERT_TRUE(eventually([&] { return fs::exists(late.readyFile()); }, 1ms * 30000)) << late.log();
  // The moment the file is there, every function is.
  for (const auto& [slug, files] : deployed) EXPECT_EQ(late.folder(slug), served(files)) << slug;
}

// The README's recipe: a role that owns its schema, and may create nothing
// else in the database, serves and follows, its password in PGPASSWORD.
TEST(PostgresCluster, ServesAndFollowsAsARoleThatOwnsOnlyItsSchema) {
  auto server = testsupport::sharedPostgres();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  const auto superuser = freshDatabase();
  ASSERT_FALSE(superuser.empty());
  const auto nameAt = superuser.find("dbname=") + 7;
  const auto database = superuser.substr(nameAt, superuser.find(' ', nameAt) - nameAt);
  const std::string role = "zolvi_instance_" + database;
  ASSERT_TRUE((*server)->execute(database, "CREATE ROLE " + role +
                                               " LOGIN PASSWORD 'role-password'; "
                                               "CREATE SCHEMA zolvi AUTHORIZATION " +
                                               role));
  Cluster cluster("host=127.0.0.1 port=" + std::to_string((*server)->port()) +
                      " dbname=" + database + " user=" + role,
                  {"PGPASSWORD=role-password"});
  ASSERT_NO_FATAL_FAILURE(cluster.start(1, 1));
  const Files files = {{"index.ts", "// own role\n"}};
  EXPECT_EQ(deploy(cluster.api(0), "owned", files).status, 201);
  cluster.expectEverywhere("owned", served(files));
  auto client = clientOf(cluster.api(0));
  auto secrets = client.Post(kSecrets, {{"apiKey", kProcessKey}},
                             R"([{"name":"TOKEN","value":"v"}])", "application/json");
  ASSERT_TRUE(secrets);
  EXPECT_LT(secrets->status, 300) << secrets->body;
}

// A restart of PostgreSQL in the middle of a stream of deploys through both
// APIs: each deploy is answered, either stored whole (200 or 201) or refused with a
// message; both APIs store again afterwards, and every follower comes back
// to the last stored version.
TEST(PostgresCluster, ARestartOfTheDatabaseCostsAtMostTheDeploysItInterrupted) {
  auto server = PostgresServer::start();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  auto store = (*server)->createDatabase();
  ASSERT_TRUE(store.has_value()) << store.error().message;
  Cluster cluster(*store);
  ASSERT_NO_FATAL_FAILURE(cluster.start(2, 3));

  struct Sent {
    Answer answer;
    Files files;
    bool afterRestart;
  };
  std::mutex guard;
  std::vector<Sent> sent;
  std::atomic<bool> restarted{false};
  std::atomic<bool> done{false};
  const auto answered = [&](auto predicate) {
    const std::lock_guard lock(guard);
    return std::count_if(sent.begin(), sent.end(), predicate);
  };
  std::vector<std::thread> deployers;
  deployers.reserve(2);
  for (std::size_t api = 0; api < 2; ++api) {
    deployers.emplace_back([&, api] {
      for (int round = 0; !done; ++round) {
        const std::string token = "api" + std::to_string(api) + "-" + std::to_string(round);
        // A body large enough that the database is busy with it a while.
        Files files = {{"index.ts", "// " + token + "\n"},
                       {"lib/large.bin", std::string(2 << 20, 'x') + token},
                       {"lib/tail.ts", token}};
        const bool after = restarted;
        auto answer = deploy(cluster.api(api), "steady", files);
        const std::lock_guard lock(guard);
        sent.push_back({std::move(answer), std::move(files), after});
      }
    });
  }
  const auto stop = [&] {
    done = true;
    for (auto& deployer : deployers) deployer.join();
  };

  EXPECT_TRUE(
      eventually([&] { return answered([](const Sent& s) { return s.answer.stored(); }) >= 2; }));
  ASSERT_TRUE((*server)->stop()) << (*server)->log();
  EXPECT_TRUE(
      eventually([&] { return answered([](const Sent& s) { return !s.answer.stored(); }) >= 2; }));
  ASSERT_TRUE((*server)->startAgain()) << (*server)->log();
  restarted = true;
  // Both APIs store again.
  for (std::size_t api = 0; api < 2; ++api) {
    EXPECT_TRUE(eventually([&] {
      return answered([&](const Sent& s) {
               return s.afterRestart && s.answer.stored() &&
                      s.files[0].content.starts_with("// api" + std::to_string(api));
             }) > 0;
    })) << "API "
        << api << " does not store again";
  }
  stop();

  std::map<int, const Files*> stored;
  for (const auto& [answer, files, after] : sent) {
    if (answer.stored()) {
      EXPECT_TRUE(stored.emplace(answer.version(), &files).second)
          << "version " << answer.version() << " answered twice";
      continue;
    }
    // Refused, with a message that says so; never a dropped connection.
    EXPECT_GE(answer.status, 500) << answer.body;
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    EXPECT_TRUE(json.is_object() && json.contains("error") &&
                !json["error"].get<std::string>().empty())
        << answer.status << " " << answer.body;
    EXPECT_EQ(answer.body.find((*server)->password()), std::string::npos);
  }
  ASSERT_FALSE(stored.empty());
  const auto refused =
      std::find_if(sent.begin(), sent.end(), [](const Sent& s) { return !s.answer.stored(); });
  std::printf("database restart: %zu deploys stored, %zu refused (the first: %d %s)\n",
              stored.size(), sent.size() - stored.size(), refused->answer.status,
              refused->answer.body.c_str());
  cluster.expectEverywhere("steady", served(*stored.rbegin()->second));
  cluster.expectNoPasswordInLogs((*server)->password());
}

}  // namespace
}  // namespace zolvi::instance
