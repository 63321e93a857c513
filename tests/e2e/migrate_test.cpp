// `migrate` through the built binary: the wiring of `main`. The program
// reads the cloud Management API at its compiled address, which a test must
// not reach, so both runs end before any connection: the help screen, and a
// token that no request can carry. Everything else of the command is tested
// in-process (tests/cmd/migrate_test.cpp).

#include <gtest/gtest.h>

#include <string>

#include "support/refused_port.hpp"
#include "support/run.hpp"

namespace {

const std::string kRef = "abcdefghijklmnop";
const std::string kTargetKey = "target-service-role-key-7b1e";

TEST(MigrateCommand, TheBuiltProgramShowsItsHelp) {
  const auto result = testsupport::runZolvi({"migrate", "--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(
      result.out.starts_with("Download Edge Functions from Supabase official cloud service,\n"
                             "then deploy to self-hosted Supabase instance.\n"))
      << result.out;
  EXPECT_NE(result.out.find("\nUsage:\n  zolvi migrate [flags]\n"), std::string::npos)
      << result.out;
}

// A line break in the token would end the Authorization header: the request
// is refused before it is sent, and the token is not shown. The run ends
// before any deploy, so the target is never reached.
TEST(MigrateCommand, TheBuiltProgramRefusesATokenThatWouldEndItsHeader) {
  const std::string token = "sbp_3f9c2a7d51e04b8c9a6f\nX-Injected: yes";
  const testsupport::RefusedPort target;
  const auto result =
      testsupport::runZolvi({"migrate", "--all", "--source-ref", kRef, "--source-token", token,
                             "--target-key", kTargetKey, "--target-url", target.url()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "🚀 Starting Edge Functions migration\n"
            "   Source project: " +
                kRef +
                " (Supabase Cloud)\n"
                "   Target: " +
                target.url() +
                "\n\n"
                "📋 Step 1/3: Getting all functions list...\n"
                "❌ Failed to get functions list: request failed: invalid value for header "
                "\"Authorization\"\n");
}

}  // namespace
