// `zolvi list` in-process against a loopback server.

#include <gtest/gtest.h>

#include "cmd/in_process.hpp"
#include "support/fake_server.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::jsonReply;
using testsupport::runCommand;
using testsupport::RunOptions;

const std::string kSeparator = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";
const std::string kListPath = "/api/edge-api/v1/projects/default/functions";

RunOptions withInstance(const FakeServer& server, const std::string& key = "secret-key") {
  return RunOptions{{"SUPABASE_API_URL=" + server.url(), "SUPABASE_API_KEY=" + key}, "", ""};
}

TEST(ListCommand, EmptyListOrNullSaysNoFunctions) {
  for (const char* body : {"[]", "null"}) {
    FakeServer server;
    server.setReply(jsonReply(200, body));
    const auto result = runCommand({"list"}, withInstance(server));
    EXPECT_EQ(result.exitCode, 0) << body;
    EXPECT_EQ(result.out, "📋 Fetching functions list...\n\n📭 No functions found\n") << body;
  }
}

TEST(ListCommand, FailureStatusesEchoTheBodyUnchanged) {
  for (int status : {201, 204, 401, 500}) {
    FakeServer server;
    const std::string body = status == 204 ? "" : R"({"error": "nope"})";
    server.setReply(jsonReply(status, body));
    const auto result = runCommand({"list"}, withInstance(server));
    EXPECT_EQ(result.exitCode, 1) << status;
    EXPECT_EQ(result.out,
              "📋 Fetching functions list...\n\n❌ Failed to fetch list\n"
              "Response status code: " +
                  std::to_string(status) + "\nResponse content: " + body + "\n")
        << status;
  }
}

TEST(ListCommand, BodyThatIsNoFunctionListFailsToParse) {
  for (const char* body : {R"({"functions":[]})", "<html>oops</html>", R"([{"version":"3"}])",
                           R"([{"slug":"a"}] trailing)", R"([{"slug":"a")"}) {
    FakeServer server;
    server.setReply(jsonReply(200, body));
    const auto result = runCommand({"list"}, withInstance(server));
    EXPECT_EQ(result.exitCode, 1) << body;
    const std::string head = "📋 Fetching functions list...\n\n❌ Failed to parse response: ";
    EXPECT_TRUE(result.out.starts_with(head)) << result.out;
    EXPECT_TRUE(result.out.ends_with("\nResponse content: " + std::string(body) + "\n"))
        << result.out;
  }
}

TEST(ListCommand, UnparsableUrlFailsBeforeSending) {
  const auto result = runCommand(
      {"list"}, RunOptions{{"SUPABASE_API_URL=http://exa mple", "SUPABASE_API_KEY=k"}, "", ""});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.starts_with(
      "📋 Fetching functions list...\n\n❌ Failed to fetch list: failed to create list request: "))
      << result.out;
}

TEST(ListCommand, TrailingSlashOfTheBaseUrlIsKept) {
  FakeServer server;
  const auto result = runCommand(
      {"list"},
      RunOptions{{"SUPABASE_API_URL=" + server.url() + "/", "SUPABASE_API_KEY=k"}, "", ""});
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/" + kListPath);
}

}  // namespace
