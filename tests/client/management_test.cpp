/*
 * Sends GET requests through the management client and checks what comes back for answers and for
 * failures. Any answer that can be read is a result, whatever its status, with its body decoded.
 * An error is left for a URL that cannot be parsed and for a body that cannot be decoded; its
 * status tells whether an answer had begun.
 */
#include <gtest/gtest.h>

#include "client/management.hpp"
#include "support/compress.hpp"
#include "support/fake_server.hpp"

namespace zolvi::client {
namespace {

using testsupport::FakeServer;
using testsupport::Reply;

const platform::http::Client kHttp;

TEST(ManagementGet, ReturnsBodyAndStatusOfAnyAnswer) {
  const struct {
    Reply reply;
    std::string body;
  } cases[] = {
      {{404, R"({"message":"not found"})", "application/problem+json", {}},
       R"({"message":"not found"})"},
      {{401, "", "application/octet-stream", {}}, ""},
      // gzip is undone on the way; the same bytes without the header are not.
      {{200, testsupport::gzip("[1]"), "application/octet-stream", {{"Content-Encoding", "gzip"}}},
       "[1]"},
      {{200, testsupport::gzip("[1]"), "application/octet-stream", {}}, testsupport::gzip("[1]")},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps its record to one request, which the size check below
    // relies on.
    FakeServer server;
    server.setReply(c.reply);
    const auto result = NewManagementClient(kHttp, "", server.url() + "/v1/x").Get();
    // 404 and 401 are results here, not errors: judging the status is left to the caller.
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, c.reply.status);
    EXPECT_EQ(result->body, c.body);
    // An empty token is sent as it is, after the word Bearer.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string authorization = requests[0].header("Authorization");
    // Blanks at the end of a header value carry no meaning in HTTP and may be dropped on the way,
    // so both forms are accepted.
    EXPECT_TRUE(authorization == "Bearer " || authorization == "Bearer") << authorization;
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  }
}

TEST(ManagementGet, FailuresCarryTheirStatus) {
  // The bracket opens an IPv6 address that is not closed, so no request is made and the status
  // stays 0.
  const auto unparsable = NewManagementClient(kHttp, "t", "http://[not a host/").Get();
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().message.starts_with("failed to create request: "));
  EXPECT_EQ(unparsable.error().kind, platform::ErrorKind::kBuild);
  EXPECT_EQ(unparsable.error().status, 0);

  FakeServer server;
  // The headers promise gzip but the body is plain text. The status line has arrived by then, so
  // the error keeps 502, while the body stays empty instead of holding undecoded bytes.
  server.setReply(
      Reply{502, "not gzip", "application/octet-stream", {{"Content-Encoding", "gzip"}}});
  const auto corrupt = NewManagementClient(kHttp, "t", server.url()).Get();
  ASSERT_FALSE(corrupt);
  EXPECT_TRUE(corrupt.error().message.starts_with("failed to read response: "))
      << corrupt.error().message;
  EXPECT_EQ(corrupt.error().kind, platform::ErrorKind::kRead);
  EXPECT_EQ(corrupt.error().status, 502);
  EXPECT_EQ(corrupt.error().body, "");
}

}  // namespace
}  // namespace zolvi::client
