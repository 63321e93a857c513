// Clients that send a byte a second: they must neither shut others out nor
// hold up a stop, and they are cut off when the head deadline passes.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "raw_connection.hpp"
#include "running_instance.hpp"
#include "support/instance_process.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSlowHeads = 64;
constexpr int kSlowBodies = 8;

const std::string kListRequest =
    std::string("GET ") + kFunctions + " HTTP/1.1\r\nHost: x\r\napiKey: " + kKey + "\r\n\r\n";
const std::string kBodyHead = std::string("POST ") + kSecrets +
                              " HTTP/1.1\r\nHost: x\r\napiKey: " + kKey +
                              "\r\nContent-Length: 100\r\n\r\n";

struct SlowClient {
  std::unique_ptr<RawConnection> connection;
  Clock::time_point connected;
  std::string pending;  // the bytes it still has to send, one a second
};

// Opens the slow clients, each with its first byte sent: heads that stop
// after one byte, and complete heads whose body then comes a byte at a time.
std::vector<SlowClient> openSlowClients(int port) {
  std::vector<SlowClient> clients;
  for (int i = 0; i < kSlowHeads + kSlowBodies; ++i) {
    const bool slowBody = i >= kSlowHeads;
    // Stamped before connecting: the instance accepts, and starts its clock,
    // no earlier than that.
    const auto connecting = Clock::now();
    SlowClient client{std::make_unique<RawConnection>(port), connecting,
                      slowBody ? std::string(100, 'x') : kListRequest};
    EXPECT_TRUE(client.connection->connected());
    const std::size_t first = slowBody ? 0 : 1;
    client.connection->send(slowBody ? kBodyHead : client.pending.substr(0, first));
    client.pending.erase(0, first);
    clients.push_back(std::move(client));
  }
  return clients;
}

// Sends the next byte of every slow client once a second until told to stop.
class Trickler {
 public:
  explicit Trickler(std::vector<SlowClient>& clients)
      : thread_([this, &clients] {
          while (!done_) {
            for (int tenth = 0; tenth < 10 && !done_; ++tenth) {
              std::this_thread::sleep_for(milliseconds(100));
            }
            for (auto& client : clients) {
              if (client.pending.empty()) continue;
              client.connection->send(client.pending.substr(0, 1));
              client.pending.erase(0, 1);
            }
          }
        }) {}
  ~Trickler() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

TEST(InstanceSlowClients, OthersAreServedWhileSlowClientsWaitAndTheSlowOnesAreCutAtTheDeadline) {
  constexpr milliseconds kDeadline{3000};
  RunningInstance instance(std::size_t{1} << 20, kDeadline);
  auto slow = openSlowClients(instance.port());
  Trickler trickler(slow);

  auto client = instance.client();
  for (int i = 0; i < 3; ++i) {
    auto listed = client.Get(kFunctions, RunningInstance::keyHeader());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
  }
  auto stored = client.Post(kSecrets, RunningInstance::keyHeader(), R"([{"name":"A","value":"v"}])",
                            "application/json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 201);
  // Those answers came while every slow client was still waiting.
  for (const auto& each : slow) EXPECT_FALSE(each.connection->answered());

  // One guard for all of them, so that a failure does not wait for each.
  const auto guard = Clock::now() + kDeadline + std::chrono::seconds(5);
  for (auto& each : slow) {
    const auto received =
        each.connection->readToEnd(std::chrono::duration_cast<milliseconds>(guard - Clock::now()));
    const auto waited = Clock::now() - each.connected;
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(received.bytes.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << received.bytes;
    EXPECT_GE(waited, kDeadline);
    // Generous: only the order of magnitude tells a deadline from none.
    EXPECT_LT(waited, kDeadline + std::chrono::seconds(3));
  }
}

TEST(InstanceSlowClients, SigtermEndsTheProcessWithinTwoSecondsWhateverClientsDo) {
  testsupport::TempDir data;
  auto started = testsupport::InstanceProcess::start(
      testsupport::InstanceSettings{data.str(), kKey, {"--header-timeout", "60"}});
  ASSERT_TRUE(started.has_value()) << started.error().message;
  auto& process = **started;
  const int port = std::stoi(process.url().substr(process.url().rfind(':') + 1));

  auto slow = openSlowClients(port);
  RawConnection silent(port);  // connected, never sends a byte
  RawConnection answered(port);
  ASSERT_TRUE(answered.send(kListRequest));
  EXPECT_TRUE(answered.readToEnd().bytes.starts_with("HTTP/1.1 200 OK\r\n"));
  Trickler trickler(slow);

  const auto signalled = Clock::now();
  EXPECT_EQ(process.terminate(), 0) << process.log();
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(2));
}

}  // namespace
}  // namespace zolvi::instance
