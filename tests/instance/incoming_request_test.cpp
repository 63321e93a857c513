#include "instance/incoming_request.hpp"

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
      {"chunks", "Transfer-Encoding: chunked\r\n", chunks,
       head + "Transfer-Encoding: chunked\r\n\r\n" + chunks},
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
      EXPECT_EQ(request.release(), c.forwarded);
    }
  }
}

TEST(IncomingRequest, StopsReadingABodyAboveTheLimit) {
  IncomingRequest declared(kLimit);
  declared.take("POST /s HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 65\r\n\r\n");
  EXPECT_EQ(declared.progress(), Progress::kComplete);
  // The handlers refuse it without the client having to send it.
  EXPECT_FALSE(declared.takeContinue());

  IncomingRequest chunked(kLimit);
  const std::string head = "POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk = "20\r\n" + std::string(32, 'x') + "\r\n";
  // Complete with the first byte beyond the limit, which tells the handlers
  // that the body is too large.
  feed(chunked, head + chunk + chunk + chunk, 1);
  EXPECT_EQ(chunked.progress(), Progress::kComplete);
  EXPECT_EQ(chunked.release(), head + chunk + chunk + "20\r\nx");
}

TEST(IncomingRequest, RefusesAHeadAboveItsLimit) {
  IncomingRequest request(kLimit);
  feed(request, "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), 1000);
  ASSERT_EQ(request.progress(), Progress::kRefused);
  EXPECT_EQ(request.refusal().status, 431);
}

}  // namespace
}  // namespace zolvi::instance
