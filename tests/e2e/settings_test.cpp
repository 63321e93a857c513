#include <gtest/gtest.h>

#include "support/fake_server.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::RunOptions;
using testsupport::runZolvi;
using testsupport::TempDir;

// The binary reads its real environment and working directory: the variable
// wins over the flag, and the URL comes from the .env file of its directory.
TEST(Settings, BinaryReadsItsEnvironmentAndWorkingDirectory) {
  FakeServer server;
  TempDir cwd;
  cwd.write(".env", "SUPABASE_API_KEY=file-key\nSUPABASE_API_URL=" + server.url() + "\n");
  const auto result =
      runZolvi({"list", "-k", "flag-key"}, RunOptions{{"SUPABASE_API_KEY=env-key"}, cwd.str(), ""});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.back().header("apiKey"), "env-key");
}

}  // namespace
