// `zolvi list` in-process against a loopback server.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

namespace {

// --json writes the server's records back with every field, whatever member
// spellings, extras and nulls the server used; parsed back, each record is
// the server's data with its defaults filled in.
TEST(ListCommand, JsonPrintsTheRecordsAsOneArray) {
  const std::string body = R"([
    {"id":"1","slug":"hello","name":"Hello \"you\" <b>","status":"ACTIVE","version":3,
     "created_at":1700000000000,"updated_at":-1,"verify_jwt":true,"import_map":false,
     "entrypoint_path":"file:///src/index.ts","import_map_path":null,"ezbr_sha256":"ab",
     "extra":{"ignored":[1,2]}},
    {"Slug":"second","version":null,"VERIFY_JWT":false,"name":"é\u2028"}])";
  FakeServer server;
  server.setReply(jsonReply(200, body));
  const auto result = runCommand({"list", "--json"}, withInstance(server));
  ASSERT_EQ(result.exitCode, 0) << result.out;
  ASSERT_TRUE(result.out.ends_with("]\n")) << result.out;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line only: " << result.out;
  const auto printed = nlohmann::json::parse(result.out);
  const auto expected = nlohmann::json::parse(R"([
    {"id":"1","slug":"hello","name":"Hello \"you\" <b>","status":"ACTIVE","version":3,
     "created_at":1700000000000,"updated_at":-1,"verify_jwt":true,"import_map":false,
     "entrypoint_path":"file:///src/index.ts","import_map_path":"","ezbr_sha256":"ab"},
    {"id":"","slug":"second","name":"é\u2028","status":"","version":0,"created_at":0,
     "updated_at":0,"verify_jwt":false,"import_map":false,"entrypoint_path":"",
     "import_map_path":"","ezbr_sha256":""}])");
  EXPECT_EQ(printed, expected) << result.out;
}

TEST(ListCommand, JsonKeepsFailureLinesAndEmptyListIsAnArray) {
  struct Case {
    int status;
    std::string body;
    int exitCode;
    std::string out;
  };
  const Case cases[] = {
      {200, "null", 0, "[]\n"},
      {200, "[]", 0, "[]\n"},
      {500, "oops", 1,
       "❌ Failed to fetch list\nResponse status code: 500\nResponse content: oops\n"},
      {200, "{}", 1, "❌ Failed to parse response: "},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.setReply(jsonReply(c.status, c.body));
    const auto result = runCommand({"list", "--json"}, withInstance(server));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.body;
    EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
  }
}

// The key that an answer echoes stays hidden in the JSON form too.
TEST(ListCommand, JsonMasksTheKey) {
  FakeServer server;
  server.setReply(jsonReply(200, R"([{"slug":"s","name":"secret-key-12345"}])"));
  const auto result = runCommand({"list", "--json"}, withInstance(server, "secret-key-12345"));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.find("secret-key-12345"), std::string::npos) << result.out;
}

}  // namespace
