// What a failed download says about itself, for the callers that word it:
// a refused answer keeps its status and body out of the message, a bundle
// that does not extract is told apart from a request that failed.

#include <gtest/gtest.h>

#include "client/download.hpp"
#include "support/fake_extractor.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"

namespace zolvi::client {
namespace {

using platform::ErrorKind;

const platform::http::Client kHttp;

TEST(DownloadClient, FailuresCarryTheirKind) {
  testsupport::FakeExtractor extractor;
  extractor.fail("bundle", "no files in it");
  testsupport::FakeServer server;
  auto download = [&](const std::string& url) {
    return NewDownloadClient(kHttp, extractor, "key", url).Download();
  };

  // Sent uncompressed: a refused answer is kept as it came, in any coding.
  server.setReply(testsupport::Reply{404, "gone", "application/octet-stream", {}});
  const auto refused = download(server.url());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::kStatus);
  EXPECT_EQ(refused.error().message, "download failed (status code: 404)");
  EXPECT_EQ(refused.error().status, 404);
  EXPECT_EQ(refused.error().body, "gone");

  server.setReply(testsupport::bundleReply("bundle"));
  const auto unextracted = download(server.url());
  ASSERT_FALSE(unextracted);
  EXPECT_EQ(unextracted.error().kind, ErrorKind::kExtract);
  EXPECT_EQ(unextracted.error().message, "failed to parse eszip: no files in it");

  const testsupport::RefusedPort closed;
  const auto unsent = download(closed.url());
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error().kind, ErrorKind::kSend);
  EXPECT_TRUE(unsent.error().message.starts_with("download request failed: "))
      << unsent.error().message;

  const auto unbuilt = download("not a url");
  ASSERT_FALSE(unbuilt);
  EXPECT_EQ(unbuilt.error().kind, ErrorKind::kBuild);
}

}  // namespace
}  // namespace zolvi::client
