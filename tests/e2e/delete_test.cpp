// The built `zolvi delete` against a loopback server: its answers and one
// failure. The rest runs in-process (tests/cmd/delete_test.cpp).

#include <gtest/gtest.h>

#include "support/fake_server.hpp"
#include "support/refused_port.hpp"
#include "support/run.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::Reply;
using testsupport::RunOptions;
using testsupport::runZolvi;

// The second field is the working folder. It stays empty because these runs need no project files.
RunOptions withInstance(const FakeServer& server) {
  return RunOptions{{"SUPABASE_API_URL=" + server.url(), "SUPABASE_API_KEY=del-key"}, "", ""};
}

TEST(DeleteCommand, SuccessShowsTheResponseWhenThereIsOne) {
  struct Case {
    Reply reply;
    std::string out;
  };
  // An empty 204 ends after the success line. A JSON body is printed on its own lines, indented by
  // two spaces, while any other text follows the label on the same line.
  const Case cases[] = {
      {{204, "", "text/plain", {}}, "🗑️  Deleting function: hello\n✅ Delete successful!\n"},
      {{200, R"({"message":"ok"})", "application/json", {}},
       "🗑️  Deleting function: hello\n✅ Delete successful!\n\nResponse status code: 200\n"
       "Response content:\n{\n  \"message\": \"ok\"\n}\n"},
      {{200, "deleted", "text/plain", {}},
       "🗑️  Deleting function: hello\n✅ Delete successful!\n\nResponse status code: 200\n"
       "Response content: deleted\n"},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps its record to that case's one request. The count is
    // asserted before requests[0] is read.
    FakeServer server;
    server.setReply(c.reply);
    const auto result = runZolvi({"delete", "-s", "hello"}, withInstance(server));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, c.out);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].target, "/api/edge-api/v1/projects/default/functions/hello");
    EXPECT_EQ(requests[0].header("apiKey"), "del-key");
    // The request has no body, so it must not announce a type for one.
    EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
    EXPECT_EQ(requests[0].body, "");
  }
}

TEST(DeleteCommand, UnreachableInstance) {
  const testsupport::RefusedPort refused;
  const std::string url = refused.url();
  const auto result = runZolvi(
      {"delete", "-s", "x"}, RunOptions{{"SUPABASE_API_URL=" + url, "SUPABASE_API_KEY=k"}, "", ""});
  EXPECT_EQ(result.exitCode, 1);
  // The failure is reported on stdout. Only the start is compared, because the reason after the
  // last colon is not pinned down here.
  EXPECT_TRUE(result.out.starts_with(
      "🗑️  Deleting function: x\n❌ Delete failed: delete request failed: "))
      << result.out;
}

}  // namespace

namespace {}  // namespace
