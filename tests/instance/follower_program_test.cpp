// The built zolvi-instance on a shared PostgreSQL store: an API process and
// followers keep their folders in line with what it stores, and an import
// moves a SQLite store into it.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "instance/store/store.hpp"
#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/postgres.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::InstanceProcess;
using testsupport::TempDir;
using Tree = std::map<std::string, std::string>;

constexpr char kKey[] = "follower-test-key";
constexpr char kFunctions[] = "/api/edge-api/v1/projects/default/functions";

// Tries the condition every 10 ms and looks at the deadline only after a failed try, so it runs at
// least once and a late success still counts. The condition must not block, since nothing
// interrupts it.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Maps each file's path below the folder to its content, leaving out paths that start with
// ".zolvi-instance". The tests can then compare the whole tree with the function files they
// expect, and a leftover file of a deleted function makes them differ.
Tree served(const fs::path& folder) {
  Tree files = testsupport::filesBelow(folder);
  std::erase_if(files, [](const auto& file) { return file.first.starts_with(".zolvi-instance"); });
  return files;
}

// Takes the port from what follows the last colon, so a URL ending in ":8123" gives 8123. The
// process must have a URL: without digits there std::stoi throws.
httplib::Client clientOf(const InstanceProcess& process) {
  const auto& url = process.url();
  return httplib::Client("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
}

// Uploads one index.ts and returns the HTTP status, or -1 when no response came, so a dead process
// fails the callers' comparison with 201 instead of crashing the test. The slug is pasted
// unescaped into both the JSON and the query, so it must need no escaping in either.
int deploy(const InstanceProcess& api, const std::string& slug, const std::string& content) {
  httplib::MultipartFormDataItems form = {
      {"slug", slug, "", ""},
      {"metadata", R"({"entrypoint_path":"index.ts","name":")" + slug + "\"}", "",
       "application/json"},
      {"file", content, "index.ts", "text/plain"}};
  auto result = clientOf(api).Post(std::string(kFunctions) + "/deploy?slug=" + slug,
                                   {{"apiKey", kKey}}, form);
  return result ? result->status : -1;
}

// Gives the connection string of a database requested for this call, or an empty string when there
// is no server or the database could not be made. Callers must check for the empty string before
// they use it.
std::string connection() {
  auto server = testsupport::sharedPostgres();
  if (!server) return "";
  return (*server)->createDatabase().value_or("");
}

// Hints wake the followers: the resync is an hour away.
TEST(PostgresFollower, FollowersWriteWhatAnyApiOnTheStoreChanges) {
  const auto store = connection();
  ASSERT_FALSE(store.empty()) << "no PostgreSQL";
  // Dereferencing without a check holds because a non-empty connection string means
  // sharedPostgres() has just succeeded.
  const auto password = (*testsupport::sharedPostgres())->password();
  TempDir root;
  const auto apiData = root.path() / "api-data";
  const auto quietDir = root.path() / "quiet";
  const auto readyFile = root.path() / "quiet.ready";
  const auto servingDir = root.path() / "serving";

  auto api = InstanceProcess::start({apiData.string(), kKey, {"--store", store}});
  ASSERT_TRUE(api.has_value()) << api.error().message;
  EXPECT_FALSE(fs::exists(apiData)) << "the API keeps nothing below --data";
  // Deployed before either follower starts, so "early" has to reach them through their first pass
  // and not through a hint.
  ASSERT_EQ(deploy(**api, "early", "e1"), 201);

  // At 3600 seconds a resync cannot fall within the 10 seconds that each wait below allows, so a
  // change that shows up in time was not brought by one.
  const std::vector<std::string> follow = {"--store", store, "--follow", "--resync-seconds",
                                           "3600"};
  auto quietArgs = follow;
  quietArgs.insert(quietArgs.end(),
                   {"--functions-dir", quietDir.string(), "--ready-file", readyFile.string()});
  // This follower gets no key and is started as not listening, so the test has no port to ask and
  // waits for the ready file instead.
  auto quiet = InstanceProcess::start(
      {(root.path() / "quiet-data").string(), "", quietArgs, {}, {}, /*listens=*/false});
  ASSERT_TRUE(quiet.has_value()) << quiet.error().message;
  auto servingArgs = follow;
  servingArgs.insert(servingArgs.end(), {"--functions-dir", servingDir.string()});
  // The process has kKey as its key and an older one from the environment. The delete further down
  // sends the older one and expects 200.
  auto serving = InstanceProcess::start({(root.path() / "serving-data").string(),
                                         kKey,
                                         servingArgs,
                                         {"ZOLVI_INSTANCE_PREVIOUS_KEY=old-key-0123"}});
  ASSERT_TRUE(serving.has_value()) << serving.error().message;

  ASSERT_TRUE(eventually([&] { return fs::exists(readyFile); })) << (*quiet)->log();
  // One look without waiting is enough: the ready file appears only after the first successful
  // pass, so the folder must already be whole.
  EXPECT_EQ(served(quietDir), (Tree{{"early/index.ts", "e1"}}));
  auto client = clientOf(**serving);
  // The result is tested before its status, because a request that gets no response holds nothing
  // to dereference.
  ASSERT_TRUE(eventually([&] {
    auto health = client.Get("/healthz");
    return health && health->status == 200;
  }));

  ASSERT_EQ(deploy(**api, "hello", "h1"), 201);
  const Tree both = {{"early/index.ts", "e1"}, {"hello/index.ts", "h1"}};
  for (const auto& folder : {quietDir, servingDir}) {
    EXPECT_TRUE(eventually([&] { return served(folder) == both; })) << folder;
  }
  // A follower that serves a port stores through it; its folder comes from
  // the hint, as everyone else's.
  auto removed = client.Delete(std::string(kFunctions) + "/early", {{"apiKey", "old-key-0123"}});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200) << removed->body;
  for (const auto& folder : {quietDir, servingDir}) {
    EXPECT_TRUE(eventually([&] {
      return served(folder) == Tree{{"hello/index.ts", "h1"}};
    })) << folder;
  }

  EXPECT_EQ((*quiet)->terminate(), 0);
  // An orderly stop has to take the ready file away, or a probe would go on counting the ended
  // process as ready.
  EXPECT_FALSE(fs::exists(readyFile));
  EXPECT_EQ((*serving)->terminate(), 0);
  EXPECT_EQ((*api)->terminate(), 0);
  // The logs are read after all three processes have ended, so lines written while stopping are
  // searched for the password too.
  const auto quietLog = (*quiet)->log();
  EXPECT_NE(quietLog.find("follower: in line with revision"), std::string::npos) << quietLog;
  for (const auto& log : {quietLog, (*serving)->log(), (*api)->log()}) {
    EXPECT_EQ(log.find(password), std::string::npos) << log;
  }
}

// Moving from one machine: the SQLite store of a data folder goes whole into
// an empty shared store, once.
TEST(PostgresFollower, ImportsASqliteStoreIntoAnEmptySharedOne) {
  const auto store = connection();
  ASSERT_FALSE(store.empty()) << "no PostgreSQL";
  TempDir old;
  {
    // The store is closed at the end of this block, before another process opens the same folder
    // for the import.
    auto source = zolvi::instance::Store::open(old.path());
    ASSERT_TRUE(source.has_value()) << source.error().message;
    // Only "a" asks for a managed folder. With three functions, two secrets and one folder the
    // counts all differ, so a mix-up in the printed summary would show.
    for (const char* slug : {"a", "b", "c"}) {
      ASSERT_TRUE((*source)->deploy({slug, slug, "index.ts", true, {{"index.ts", "x"}}},
                                    /*manageFolder=*/std::string(slug) == "a"));
    }
    ASSERT_TRUE((*source)->putSecrets({{"ONE", std::string(64, '1'), "2027-01-01T00:00:00Z"},
                                       {"TWO", std::string(64, '2'), "2027-01-01T00:00:00Z"}}));
  }
  TempDir unused;
  const auto data = unused.path() / "data";
  // Runs the program to its end with the same target store and data folder each time; only the
  // source varies, so the three runs build on one another.
  const auto importing = [&](const std::string& from) {
    return testsupport::runProgram({testsupport::instanceBinary(), "--store", store, "--data",
                                    data.string(), "--import-from", from},
                                   {.env = {"ZOLVI_INSTANCE_KEY="}, .cwd = {}, .input = {}});
  };
  const auto first = importing(old.str());
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out,
            "imported 3 functions, 2 secrets and 1 managed folder from " + old.str() + "\n");
  // The first run filled the target, so the same import must now be refused.
  const auto again = importing(old.str());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already holds functions or secrets"), std::string::npos) << again.err;
  // The target is still filled here, yet the message is expected to name the empty source, so the
  // source's fault has to be reported ahead of the target's.
  const auto nothing = importing(unused.str());
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_NE(nothing.err.find("cannot import from " + unused.str() + ": it holds no"),
            std::string::npos)
      << nothing.err;
  // A directory iterator equals the end iterator only when the folder is empty: no run may create
  // the data folder, nor leave a store in the empty source.
  EXPECT_EQ(fs::directory_iterator(unused.path()), fs::directory_iterator());
}

}  // namespace
