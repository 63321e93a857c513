// `zolvi delete` in-process against a loopback server.

#include <gtest/gtest.h>

#include "cmd/in_process.hpp"
#include "support/fake_server.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::jsonReply;
using testsupport::Reply;
using testsupport::runCommand;
using testsupport::RunOptions;

RunOptions withInstance(const FakeServer& server) {
  return RunOptions{{"SUPABASE_API_URL=" + server.url(), "SUPABASE_API_KEY=del-key"}, "", ""};
}

TEST(DeleteCommand, OtherStatusesFail) {
  for (int status : {201, 202, 404, 500}) {
    FakeServer server;
    server.setReply(jsonReply(status, R"({"error":"Function not found"})"));
    const auto result = runCommand({"delete", "-s", "gone"}, withInstance(server));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out,
              "🗑️  Deleting function: gone\n❌ Delete failed\nResponse status code: " +
                  std::to_string(status) +
                  "\nResponse content:\n{\n  \"error\": \"Function not found\"\n}\n");
  }
}

TEST(DeleteCommand, SlugIsPercentEncodedIntoThePath) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  const Case cases[] = {
      {{"delete", "-s", "a b/../c?d=1#e"},
       "/api/edge-api/v1/projects/default/functions/a%20b%2F%2E%2E%2Fc%3Fd%3D1%23e"},
      {{"delete", "-s", "Ünï-_.~"},
       "/api/edge-api/v1/projects/default/functions/%C3%9Cn%C3%AF-_%2E%7E"},
      {{"delete", "-s", ""}, "/api/edge-api/v1/projects/default/functions/"},
      {{"delete", "-s", "a", "-s", "b"}, "/api/edge-api/v1/projects/default/functions/b"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.setReply(Reply{204, "", "text/plain", {}});
    const auto result = runCommand(c.args, withInstance(server));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, c.target);
  }
}

}  // namespace

namespace {

// A moved resource is deleted where it moved to; the tool never reports the
// answer to a GET as the outcome of the delete.
TEST(DeleteCommand, RedirectRepeatsTheDelete) {
  FakeServer server;
  server.setReply([](const testsupport::RecordedRequest& request) {
    if (request.target.ends_with("/functions/moved")) {
      return Reply{301, "", "text/plain", {{"Location", request.target + "/"}}};
    }
    return request.method == "DELETE" ? Reply{204, "", "text/plain", {}} : jsonReply(200, "{}");
  });
  const auto result = runCommand({"delete", "-s", "moved"}, withInstance(server));
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].target, "/api/edge-api/v1/projects/default/functions/moved/");
  EXPECT_EQ(requests[1].header("apiKey"), "del-key");
}

}  // namespace
