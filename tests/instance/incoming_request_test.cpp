#include "instance/http/incoming_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvi::instance {
namespace {

using Progress = IncomingRequest::Progress;

constexpr std::size_t kLimit = 64;

// Feeds `bytes` in pieces of `piece` bytes while the request is incomplete.
void feed(IncomingRequest& request, const std::string& bytes, std::size_t piece) {
  for (std::size_t fed = 0; fed < bytes.size() && request.progress() == Progress::kNeedMore;
       fed += piece) {
    request.take(std::string_view(bytes).substr(fed, piece));
  }
}

TEST(IncomingRequest, FindsTheEndOfHeadAndBodyInAnyPieces) {
  const std::string head = "POST /s HTTP/1.1\r\nHost: x\r\n";
  const std::string chunks = "3;a=b\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n";
  struct Case {
    std::string what;
    std::string framing;
    std::string body;
    std::string forwarded;  // the request as the handlers get it
  };
  const Case cases[] = {
      {"no body", "", "", head + "\r\n"},
      {"a length", "Content-Length: 5\r\n", "hello", head + "Content-Length: 5\r\n\r\nhello"},
      {"chunks, kept as their data", "Transfer-Encoding: chunked\r\n", chunks,
       head + "Content-Length: 19\r\n\r\nabc0123456789abcdef"},
      {"a length the client waits to send", "Expect: 100-continue\r\nContent-Length: 2\r\n", "ok",
       head + "Content-Length: 2\r\n\r\nok"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(c.what + " in pieces of " + std::to_string(piece));
      IncomingRequest request(kLimit);
      const std::string sent = head + c.framing + "\r\n" + c.body;
      // Whatever follows the request is not kept.
      feed(request, sent + "GET / HTTP/1.1\r\n\r\n", piece);
      ASSERT_EQ(request.progress(), Progress::kComplete);
      EXPECT_EQ(request.takeContinue(), c.framing.starts_with("Expect"));
      EXPECT_FALSE(request.takeContinue());
      EXPECT_EQ(request.release().toString(), c.forwarded);
    }
  }
}

// Chunk framing counts as much as data: sizes and extensions around a few
// bytes of data cannot carry a body past the limit.
TEST(IncomingRequest, RefusesABodyAboveTheLimitWith413AndKeepsNoneOfIt) {
  const std::string chunked = "POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string data = "20\r\n" + std::string(32, 'x') + "\r\n";
  const std::string framing = "1;" + std::string(40, 'e') + "\r\nx\r\n";
  struct Case {
    std::string what;
    std::string sent;
  };
  const Case cases[] = {
      {"a declared length",
       "POST /s HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 65\r\n\r\n"},
      {"chunk data", chunked + data + data + data},
      {"chunk framing", chunked + framing + framing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IncomingRequest request(kLimit);
    feed(request, c.sent, 1);
    ASSERT_EQ(request.progress(), Progress::kRefused);
    EXPECT_EQ(request.refusal().status, 413);
    EXPECT_EQ(request.refusal().reason, "the request body is larger than 64 bytes");
    // The client is not asked for a body that will be refused.
    EXPECT_FALSE(request.takeContinue());
    EXPECT_EQ(request.heldBytes(), 0u);
  }
  IncomingRequest within(kLimit);
  feed(within, chunked + framing + "0\r\n\r\n", 1);
  EXPECT_EQ(within.progress(), Progress::kComplete);
}

// The screen sees the head before any body byte is taken; a refusal ends the
// request there, however much body follows in the same piece.
TEST(IncomingRequest, AScreenedHeadIsRefusedBeforeItsBodyIsKept) {
  const std::string head = "POST /s HTTP/1.1\r\napiKey: wrong\r\nContent-Length: 60\r\n\r\n";
  std::string seenKey;
  IncomingRequest request(kLimit, [&](const RequestHead& parsed) -> std::optional<Refusal> {
    seenKey = parsed.values("APIKEY").at(0);
    return Refusal{401, "no", parsed.method, parsed.target};
  });
  EXPECT_EQ(request.take(head + std::string(30, 'x')), Progress::kRefused);
  EXPECT_EQ(seenKey, "wrong");
  EXPECT_EQ(request.refusal().status, 401);
  EXPECT_EQ(request.refusal().target, "/s");
  EXPECT_EQ(request.heldBytes(), 0u);
  EXPECT_EQ(request.take(std::string(30, 'x')), Progress::kRefused);

  // Let through, a declared length counts as held from the head on.
  IncomingRequest admitted(kLimit, [](const RequestHead&) { return std::nullopt; });
  admitted.take(head);
  EXPECT_EQ(admitted.progress(), Progress::kNeedMore);
  EXPECT_EQ(admitted.heldBytes(), 60u);
}

TEST(IncomingRequest, RefusesAHeadAboveItsLimit) {
  IncomingRequest request(kLimit);
  feed(request, "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), 1000);
  ASSERT_EQ(request.progress(), Progress::kRefused);
  EXPECT_EQ(request.refusal().status, 431);
}

}  // namespace
}  // namespace zolvi::instance
