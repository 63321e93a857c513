// A crash of the instance between building a function's new folder and
// swapping it in: the test build of the program waits right there, and the
// test kills it with SIGKILL. The deploy was stored before its folder was
// written, so the served folder must hold the previous version whole, and
// after a restart the folder must hold what the database holds.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "running_instance.hpp"
#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

namespace fs = std::filesystem;
using testsupport::filesBelow;
using testsupport::InstanceProcess;
using testsupport::TempDir;
using namespace testkit;

constexpr char kProcessKey[] = "swap-crash-test-key";
// A guard against a deploy that never reaches the pause, not a measure of speed.
constexpr auto kPauseGuard = std::chrono::seconds(30);

std::vector<FormFile> version(int n) {
  const std::string marker = "// v" + std::to_string(n) + "\n";
  return {{"index.ts", marker}, {"lib/a.ts", marker}, {"b" + std::to_string(n) + ".ts", marker}};
}

std::map<std::string, std::string> versionOnDisk(int n) {
  std::map<std::string, std::string> files;
  for (const auto& file : version(n)) files[file.name] = file.content;
  return files;
}

httplib::Result deployTo(const InstanceProcess& instance, int n, const std::string& slug = "f") {
  httplib::Client client(instance.url());
  client.set_read_timeout(std::chrono::seconds(60));
  return client.Post(deployPath(slug), {{"apiKey", kProcessKey}},
                     deployForm(slug, metadataFor(slug), version(n)), kFormType);
}

// Waits until the pausing instance has built a folder and stopped before
// swapping it in.
bool reachedThePause(const fs::path& marker) {
  const auto deadline = std::chrono::steady_clock::now() + kPauseGuard;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(marker);
}

std::unique_ptr<InstanceProcess> start(const TempDir& data, const TempDir& functions,
                                       const std::string& binary = "",
                                       const std::vector<std::string>& env = {}) {
  auto started = InstanceProcess::start(
      {data.str(), kProcessKey, {"--functions-dir", functions.str()}, env, binary});
  EXPECT_TRUE(started.has_value()) << started.error().message;
  return started ? std::move(*started) : nullptr;
}

TEST(SwapCrash, KillNineBeforeTheSwapLeavesOneVersionWholeAndTheRestartAgrees) {
  TempDir data;
  TempDir functions;
  TempDir markers;
  {
    auto instance = start(data, functions);
    ASSERT_TRUE(instance);
    auto first = deployTo(*instance, 1);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 201) << first->body;
    EXPECT_EQ(instance->terminate(), 0);
  }

  const auto marker = markers.path() / "paused";
  auto pausing = start(data, functions, ZOLVI_PAUSING_INSTANCE_BINARY,
                       {"ZOLVI_TEST_SWAP_MARKER=" + marker.string()});
  ASSERT_TRUE(pausing);
  std::thread redeploy([&] { deployTo(*pausing, 2); });  // never answered
  ASSERT_TRUE(reachedThePause(marker)) << pausing->log();
  // The new version is complete beside the served one, not yet swapped in.
  const auto staged = filesBelow(functions.path() / kStagingFolder);
  EXPECT_EQ(staged.size(), version(2).size());
  EXPECT_EQ(pausing->kill(), 128 + SIGKILL);
  redeploy.join();
  EXPECT_EQ(filesBelow(functions.path() / "f"), versionOnDisk(1));

  // The database committed version 2 before the folder step; the start
  // writes it.
  auto restarted = start(data, functions);
  ASSERT_TRUE(restarted);
  httplib::Client client(restarted->url());
  auto list = client.Get(kFunctions, {{"apiKey", kProcessKey}});
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find(R"("version":2)"), std::string::npos) << list->body;
  EXPECT_EQ(filesBelow(functions.path() / "f"), versionOnDisk(2));
  EXPECT_TRUE(fs::is_empty(functions.path() / kStagingFolder));

  // And the next deploy goes through as if nothing had happened.
  auto next = deployTo(*restarted, 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200) << next->body;
  EXPECT_NE(next->body.find(R"("version":3)"), std::string::npos) << next->body;
  EXPECT_EQ(filesBelow(functions.path() / "f"), versionOnDisk(3));
  EXPECT_EQ(restarted->terminate(), 0) << restarted->log();
}

// A new function killed before its folder goes in is stored and managed:
// the restart writes its folder, and it can be listed, deleted and deployed
// again, never left as a folder nobody owns.
TEST(SwapCrash, KillNineBeforeANewFunctionsFolderLeavesItManagedNotStuck) {
  TempDir data;
  TempDir functions;
  TempDir markers;
  const auto marker = markers.path() / "paused";
  auto pausing = start(data, functions, ZOLVI_PAUSING_INSTANCE_BINARY,
                       {"ZOLVI_TEST_SWAP_MARKER=" + marker.string()});
  ASSERT_TRUE(pausing);
  std::thread deploy([&] { deployTo(*pausing, 1, "g"); });  // never answered
  ASSERT_TRUE(reachedThePause(marker)) << pausing->log();
  EXPECT_EQ(pausing->kill(), 128 + SIGKILL);
  deploy.join();
  EXPECT_FALSE(fs::exists(functions.path() / "g"));

  auto restarted = start(data, functions);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(filesBelow(functions.path() / "g"), versionOnDisk(1));
  httplib::Client client(restarted->url());
  auto deleted = client.Delete(std::string(kFunctions) + "/g", {{"apiKey", kProcessKey}});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200) << deleted->body;
  EXPECT_FALSE(fs::exists(functions.path() / "g"));
  auto again = deployTo(*restarted, 2, "g");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 201) << again->body;
  EXPECT_EQ(filesBelow(functions.path() / "g"), versionOnDisk(2));
  EXPECT_EQ(restarted->terminate(), 0) << restarted->log();
}

}  // namespace
}  // namespace zolvi::instance
