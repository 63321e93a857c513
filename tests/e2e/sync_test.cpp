// `sync` through the built binary against a recording source and target:
// the wiring of `main`, with the stand-in `deno` on the PATH given to the
// binary, or none. Everything else of the command is tested in-process
// (tests/cmd/sync_test.cpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compress.hpp"
#include "support/deno_stand_in.hpp"
#include "support/fake_server.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::FakeServer;

const std::string kSourceKey = "source-service-role-key-5d2a";
const std::string kTargetKey = "target-service-role-key-9c4f";
const std::string kBundlePath = "/api/edge-api/v1/projects/default/functions/hello/body";

class SyncCommand : public ::testing::Test {
 protected:
  SyncCommand() {
    source_.setReply(testsupport::bundleReply(testsupport::gzip("the bundle"), "gzip"));
    target_.setReply(testsupport::jsonReply(201, "{}"));
  }

  // `zolvi sync -s hello` with `path` as its search path.
  testsupport::RunResult sync(const std::string& path) const {
    testsupport::RunOptions options;
    options.env = {"PATH=" + path, "HOME=" + home()};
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

  std::string home() const { return (root_.path() / "home").string(); }

  testsupport::TempDir root_;
  FakeServer source_;
  FakeServer target_;
};

TEST_F(SyncCommand, TheBuiltProgramCopiesAFunctionThroughDeno) {
  const testsupport::DenoStandIn deno(home());
  deno.answer(R"([{"name":"/index.ts","content":"// hello"}])"
              "\n");
  const auto result = sync(testsupport::DenoStandIn::directory() + ":/usr/bin:/bin");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, head() +
                            "✅ Download successful (1 file(s))\n"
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
  // Deno got the decoded bundle; the source and the target each their key.
  EXPECT_EQ(deno.recorded("stdin"), "the bundle");
  const auto reads = source_.requests();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].target, kBundlePath);
  EXPECT_EQ(reads[0].header("apiKey"), kSourceKey);
  const auto deploys = target_.requests();
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].header("apiKey"), kTargetKey);
  EXPECT_EQ(deploys[0].partsByName()["index.ts"].content, "// hello");
}

// Without Deno on the search path the download fails in one line, with no
// tip, and nothing is deployed.
TEST_F(SyncCommand, TheBuiltProgramWithoutDenoDeploysNothing) {
  const testsupport::TempDir emptyFolder;
  const auto result = sync(emptyFolder.path().string());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "");
  const std::string failure =
      "⚠️  Download failed: failed to parse eszip: failed to execute eszip parsing: ";
  EXPECT_TRUE(result.out.starts_with(head() + failure)) << result.out;
  EXPECT_TRUE(result.out.ends_with("\n\n❌ All functions failed to download\n")) << result.out;
  EXPECT_EQ(result.out.find("Tip:"), std::string::npos) << result.out;
  EXPECT_TRUE(target_.requests().empty());
}

}  // namespace
