// zolvi-instance as a separate process, driven by the real zolvi binary.

#include <gtest/gtest.h>
#include <signal.h>

#include "support/instance_process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::InstanceProcess;
using testsupport::InstanceSettings;
using testsupport::RunResult;
using testsupport::runZolvi;
using testsupport::TempDir;

// Both sides use this key by default: startInstance() gives it to the process and zolvi() sends
// it, so a test has to name another key to be refused.
constexpr char kKey[] = "e2e-instance-key";
// The working directory of the runs made through zolvi(), which is how `deploy hello-world` finds
// its function by name alone.
const std::string kExamples = std::string(ZOLVI_SOURCE_DIR) + "/examples";

// Records a test failure and returns null when the process does not start, so a caller must assert
// the pointer before using it. EXPECT is used because a gtest ASSERT can only return from a void
// function.
std::unique_ptr<InstanceProcess> startInstance(const TempDir& data) {
  auto started = InstanceProcess::start(InstanceSettings{data.str(), kKey, {}});
  EXPECT_TRUE(started.has_value()) << started.error().message;
  return started ? std::move(*started) : nullptr;
}

// Address and key travel as environment variables, so `args` holds just the command under test.
// Passing another `key` is how a test plays a client the instance does not know.
RunResult zolvi(const InstanceProcess& instance, const std::vector<std::string>& args,
                const std::string& key = kKey) {
  return runZolvi(
      args, {{"SUPABASE_API_URL=" + instance.url(), "SUPABASE_API_KEY=" + key}, kExamples, ""});
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A macro, so that a failure is reported at the line of the test. `text` is evaluated a second
// time when the check fails: a zolvi() call written there then runs again for the message.
#define EXPECT_CONTAINS(text, part) EXPECT_TRUE(contains(text, part)) << (text)

TEST(InstanceEndToEnd, DeploysListsRedeploysAndDeletesWithZolvi) {
  TempDir data;
  auto instance = startInstance(data);
  ASSERT_TRUE(instance);

  // The first deploy of a slug creates it: status 201 here and version 1 in the listing below.
  auto deployed = zolvi(*instance, {"deploy", "hello-world"});
  EXPECT_EQ(deployed.exitCode, 0) << deployed.out;
  EXPECT_CONTAINS(deployed.out, "✅ Loaded 2 file(s)\n");
  EXPECT_CONTAINS(deployed.out, "✅ Deploy successful!\n\nResponse status code: 201\n");

  auto listed = zolvi(*instance, {"list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.out;
  EXPECT_CONTAINS(listed.out, "✅ Found 1 function(s):\n");
  EXPECT_CONTAINS(listed.out,
                  "  Slug:           hello-world\n  Name:           hello-world\n"
                  "  Status:         ACTIVE\n  Version:        1\n"
                  "  Entrypoint:     index.ts\n  Verify JWT:     true\n"
                  "  Import Map:     false\n\n");

  // The same slug again updates the record instead of adding one: status 200, the new display
  // name, and the version goes from 1 to 2.
  auto redeployed = zolvi(*instance, {"deploy", "hello-world", "--name", "Hello World"});
  EXPECT_EQ(redeployed.exitCode, 0) << redeployed.out;
  EXPECT_CONTAINS(redeployed.out, "Response status code: 200\n");

  listed = zolvi(*instance, {"list"});
  EXPECT_CONTAINS(listed.out, "  Name:           Hello World\n");
  EXPECT_CONTAINS(listed.out, "  Version:        2\n");

  auto deleted = zolvi(*instance, {"delete", "-s", "hello-world"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.out;
  EXPECT_CONTAINS(deleted.out, "✅ Delete successful!\n");

  listed = zolvi(*instance, {"list"});
  EXPECT_EQ(listed.exitCode, 0);
  // The whole output is compared, so no trace of the deleted function can remain in the listing.
  EXPECT_EQ(listed.out, "📋 Fetching functions list...\n\n📭 No functions found\n");
  EXPECT_EQ(instance->terminate(), 0) << instance->log();
}

// One data folder serves three processes in turn: the first is stopped by SIGINT, the second is
// killed, and the third must still list what the second acknowledged.
TEST(InstanceEndToEnd, KeepsAcknowledgedDeploysAcrossStopsAndCrashes) {
  TempDir data;
  auto instance = startInstance(data);
  ASSERT_TRUE(instance);
  ASSERT_EQ(zolvi(*instance, {"deploy", "hello-world"}).exitCode, 0);
  EXPECT_EQ(instance->stopWith(SIGINT), 0) << instance->log();

  // The right side runs before the old object is destroyed, so the earlier process must already
  // have been stopped here, or two would share the folder.
  instance = startInstance(data);
  ASSERT_TRUE(instance);
  EXPECT_CONTAINS(zolvi(*instance, {"list"}).out, "  Version:        1\n");
  ASSERT_EQ(zolvi(*instance, {"deploy", "hello-world", "-n", "After Restart"}).exitCode, 0);
  // SIGKILL cannot be handled, so the process gets no chance to save anything on its way out.
  // Version 2 must therefore have been stored by the time the deploy was answered.
  EXPECT_EQ(instance->kill(), 128 + SIGKILL);

  instance = startInstance(data);
  ASSERT_TRUE(instance);
  const auto listed = zolvi(*instance, {"list"});
  EXPECT_CONTAINS(listed.out,
                  "  Name:           After Restart\n  Status:         ACTIVE\n"
                  "  Version:        2\n");
}

TEST(InstanceEndToEnd, AWrongKeyGivesTheToolsFailureLines) {
  TempDir data;
  auto instance = startInstance(data);
  ASSERT_TRUE(instance);
  const std::string refused = "Response status code: 401\nResponse content: ";

  auto listed = zolvi(*instance, {"list"}, "not-the-key");
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_CONTAINS(listed.out, "❌ Failed to fetch list\n" + refused + "{\"error\":");

  auto deployed = zolvi(*instance, {"deploy", "hello-world"}, "not-the-key");
  EXPECT_EQ(deployed.exitCode, 1);
  EXPECT_CONTAINS(deployed.out, "❌ Deploy failed\nResponse status code: 401\n");

  auto deleted = zolvi(*instance, {"delete", "-s", "hello-world"}, "not-the-key");
  EXPECT_EQ(deleted.exitCode, 1);
  EXPECT_CONTAINS(deleted.out, "❌ Delete failed\nResponse status code: 401\n");

  // With the right key the list is still empty: the refused deploy stored nothing.
  EXPECT_EQ(zolvi(*instance, {"list"}).out,
            "📋 Fetching functions list...\n\n📭 No functions found\n");
  // The refused key must not end up in the log of the instance.
  EXPECT_EQ(instance->log().find("not-the-key"), std::string::npos);
}

TEST(InstanceEndToEnd, RefusesToStartWithoutAKey) {
  TempDir data;
  // Calls start() directly, as startInstance() would count the expected refusal as a test failure.
  auto started = InstanceProcess::start(InstanceSettings{data.str(), "", {}});
  ASSERT_FALSE(started.has_value());
  EXPECT_CONTAINS(started.error().message, "no API key: set ZOLVI_INSTANCE_KEY or pass --key");
}

}  // namespace
