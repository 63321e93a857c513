// What a client can make the instance hold: a request without the right key
// is answered as soon as its head is in and none of its body is kept, and the
// bodies held across all connections stay within one budget.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "raw_connection.hpp"
#include "running_instance.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;
using Clock = std::chrono::steady_clock;

std::string secretsHead(const std::string& key, std::size_t length) {
  return std::string("POST ") + kSecrets + " HTTP/1.1\r\nHost: x\r\napiKey: " + key +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A secrets body of exactly `length` bytes.
std::string secretsBody(const std::string& name, std::size_t length) {
  std::string body = R"([{"name":")" + name + R"(","value":"v"}])";
  body.resize(length, ' ');
  return body;
}

TEST(InstanceHeldBodies, AnswersAKeylessRequestOnItsHeadAndClosesSoonAfter) {
  RunningInstance instance;
  RawConnection connection(instance.port());
  // Announces far more than it sends: the answer must not wait for the rest.
  ASSERT_TRUE(connection.send(secretsHead("wrong", 900000) + std::string(1000, 'x')));
  const auto started = Clock::now();
  const auto received = connection.readToEnd(std::chrono::seconds(5));
  EXPECT_TRUE(received.closed);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  EXPECT_TRUE(received.bytes.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << received.bytes;
  EXPECT_NE(received.bytes.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(received.bytes.ends_with(R"({"error":"missing or wrong API key"})"))
      << received.bytes;
  EXPECT_NE(instance.log().find(std::string("POST ") + kSecrets + " 401 "), std::string::npos)
      << instance.log();
}

TEST(InstanceHeldBodies, StopsTakingTheBodyOfAKeylessRequestAfterAFewKilobytes) {
  RunningInstance instance(std::size_t{64} << 20);
  RawConnection connection(instance.port());
  constexpr std::size_t kAnnounced = std::size_t{48} << 20;
  ASSERT_TRUE(connection.send(secretsHead("wrong", kAnnounced)));
  // Far more than the kernel's buffers on both sides take, so that only a
  // server that still reads would take it all.
  const std::string piece(std::size_t{64} << 10, 'x');
  std::size_t sent = 0;
  while (sent < kAnnounced && connection.send(piece)) sent += piece.size();
  EXPECT_LT(sent, kAnnounced);
}

TEST(InstanceHeldBodies, RefusesWith503ABodyBeyondTheBudgetAndServesItOnceThereIsRoom) {
  constexpr std::size_t kBody = 600;
  RunningInstance instance(std::size_t{1} << 20, kDefaultHeaderTimeout, /*maxHeldBodyBytes=*/1000);

  RawConnection holding(instance.port());
  ASSERT_TRUE(holding.send(secretsHead(kKey, kBody)));
  // An answer on a later connection: the loop has taken the first head by then.
  const auto listed = instance.client().Get(kFunctions, RunningInstance::keyHeader());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  RawConnection refused(instance.port());
  ASSERT_TRUE(refused.send(secretsHead(kKey, kBody)));
  const auto answer = refused.readToEnd();
  EXPECT_TRUE(answer.closed);
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << answer.bytes;
  EXPECT_NE(answer.bytes.find("\r\nConnection: close\r\n"), std::string::npos);

  ASSERT_TRUE(holding.send(secretsBody("FIRST", kBody)));
  EXPECT_TRUE(holding.readToEnd().bytes.starts_with("HTTP/1.1 201 Created\r\n"));
  // Its share was given back with its answer.
  RawConnection later(instance.port());
  ASSERT_TRUE(later.send(secretsHead(kKey, kBody) + secretsBody("LATER", kBody)));
  EXPECT_TRUE(later.readToEnd().bytes.starts_with("HTTP/1.1 201 Created\r\n"));
}

}  // namespace
}  // namespace zolvi::instance
