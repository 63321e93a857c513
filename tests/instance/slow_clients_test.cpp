// A real-time smoke test of the whole program: clients that send a byte a
// second neither shut others out nor hold up a stop. The deadlines themselves
// are driven by a manual clock in listener_test.cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "raw_connection.hpp"
#include "running_instance.hpp"
#include "slow_client.hpp"
#include "support/instance_process.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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
  Trickler(const Trickler&) = delete;
  Trickler& operator=(const Trickler&) = delete;

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// The clients' own deadline is a minute and the stop grace a second; the
// bound leaves room for a loaded machine and a sanitizer's exit checks.
TEST(InstanceSlowClients, SigtermEndsTheProcessSoonWhateverClientsDo) {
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
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zolvi::instance
