// `sync` through the built binary against a recording source and target,
// with no `deno` on the PATH given to the binary: the wiring of `main` and
// the bundle read in-process. Everything else of the command is tested
// in-process (tests/cmd/sync_test.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "eszip/writer.hpp"
#include "support/compress.hpp"
#include "support/fake_server.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::FakeServer;

const std::string kSourceKey = "source-service-role-key-5d2a";
const std::string kTargetKey = "target-service-role-key-9c4f";
const std::string kBundlePath = "/api/edge-api/v1/projects/default/functions/hello/body";
// The start of a Wasm module: bytes that are no UTF-8 text.
const std::string kWasm("\0asm\x01\0\0\0\xff\xfe\x80", 11);

std::string archiveOf(const std::vector<eszip::Module>& modules) {
  auto archive = eszip::writeArchive(modules);
  EXPECT_TRUE(archive.has_value());
  return archive.value_or("");
}

class SyncCommand : public ::testing::Test {
 protected:
  SyncCommand() { target_.setReply(testsupport::jsonReply(201, "{}")); }

  // `zolvi sync -s hello` with a search path without Deno.
  testsupport::RunResult sync() const {
    testsupport::RunOptions options;
    options.env = {"PATH=" + testsupport::searchPathWithoutDeno()};
    return testsupport::runZolvi(
        {"sync", "-s", "hello", "--source-key", kSourceKey, "--source-url", source_.url(),
         "--target-key", kTargetKey, "--target-url", target_.url()},
        options);
  }

  std::string head() const {
    return "🔄 Starting Edge Functions sync\n   Source: " + source_.url() +
           "\n   Target: " + target_.url() +
           "\n\n"
           "📋 Step 1/3: Preparing to sync single function...\n"
           "Function: hello\n"
           "\n📥 Step 2/3: Downloading functions from source...\n"
           "\n[1/1] Downloading: hello\n";
  }

  FakeServer source_;
  FakeServer target_;
};

TEST_F(SyncCommand, TheBuiltProgramCopiesAFunctionWithoutDeno) {
  source_.setReply(testsupport::bundleReply(
      testsupport::gzip(archiveOf({{"---SUPABASE-ESZIP-VERSION-ESZIP---", "2"},
                                   {"file:///index.ts", "// hello"},
                                   {"file:///lib/add.wasm", kWasm}})),
      "gzip"));
  const auto result = sync();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, head() +
                            "✅ Download successful (2 file(s))\n"
                            "\n✅ Successfully downloaded 1/1 function(s)\n"
                            "\n📤 Step 3/3: Deploying to target instance...\n"
                            "\n[1/1] Deploying: hello\n"
                            "✅ Deploy successful\n"
                            "\n==================================================\n"
                            "🎉 Sync completed!\n"
                            "\n📋 Sync Details:\n"
                            "   Total: 1 function(s)\n"
                            "   Successful: 1\n"
                            "   Failed: 0\n"
                            "\n   Source: " +
                            source_.url() + "\n   Target: " + target_.url() + "\n");
  // The source and the target each got their key; the Wasm module went on
  // with its bytes.
  const auto reads = source_.requests();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].target, kBundlePath);
  EXPECT_EQ(reads[0].header("apiKey"), kSourceKey);
  const auto deploys = target_.requests();
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].header("apiKey"), kTargetKey);
  auto parts = deploys[0].partsByName();
  EXPECT_EQ(parts["index.ts"].content, "// hello");
  EXPECT_EQ(parts["lib/add.wasm"].content, kWasm);
}

// A bundle of another format fails its download in one line that says which
// formats this zolvi reads, with no tip, and nothing is deployed.
TEST_F(SyncCommand, TheBuiltProgramDeploysNothingOfABundleItCannotRead) {
  source_.setReply(testsupport::bundleReply(testsupport::gzip("the bundle"), "gzip"));
  const auto result = sync();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            head() +
                "⚠️  Download failed: failed to parse eszip: unknown archive format "
                "(it starts with \"the bund\"); this zolvi reads ESZIP_V2 to "
                "ESZIP2.3\n"
                "\n❌ All functions failed to download\n");
  EXPECT_TRUE(target_.requests().empty());
}

#ifdef __linux__
// The command line of the running zolvi whose arguments hold `marker`, as
// any local user reads it in /proc; empty when there is none.
std::string commandLineHolding(const std::string& marker) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (line.find(marker) != std::string::npos && line.find("sync") != std::string::npos) {
      return line;
    }
  }
  return {};
}

// While the copy runs, the process list shows every key and token of the
// command line overwritten; the servers still got the real ones.
TEST_F(SyncCommand, TheProcessListShowsNoKeyWhileTheCopyRuns) {
  std::string seen;
  const std::string marker = "--source-url" + std::string(1, '\0') + source_.url();
  source_.setReply([&](const testsupport::RecordedRequest&) {
    seen = commandLineHolding(marker);
    return testsupport::jsonReply(404, "{}");
  });
  const auto result = sync();
  EXPECT_EQ(result.exitCode, 1);
  ASSERT_FALSE(seen.empty());
  std::replace(seen.begin(), seen.end(), '\0', ' ');
  EXPECT_EQ(seen.find(kSourceKey), std::string::npos) << seen;
  EXPECT_EQ(seen.find(kTargetKey), std::string::npos) << seen;
  const std::string hidden(kSourceKey.size(), 'x');
  EXPECT_NE(seen.find("--source-key " + hidden + " "), std::string::npos) << seen;
  EXPECT_NE(seen.find("--target-key " + hidden + " "), std::string::npos) << seen;
  ASSERT_EQ(source_.requests().size(), 1u);
  EXPECT_EQ(source_.requests()[0].header("apiKey"), kSourceKey);
}
#endif

}  // namespace
