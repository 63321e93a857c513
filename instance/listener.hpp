#pragma once

// The connection side of the instance. One thread waits on the listening
// socket and on every connection with poll(), and reads each request's head
// and body against a deadline: a client that sends slowly holds a socket but
// never a worker, and never holds up a stop. A complete request goes to a
// small pool of workers, which only compute the bytes of the answer; the loop
// writes them back. Each connection carries one request and is closed after
// its answer.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "instance/request_head.hpp"
#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {

struct ListenerSettings {
  // The whole head must arrive within this time of the connection's start.
  // It is also the grace period of a body and of an answer, which must then
  // keep moving at an average rate of kMinBytesPerSecond.
  std::chrono::milliseconds headerTimeout;
  // A body is read only up to this size; the handlers refuse larger ones.
  std::size_t maxBodyBytes;
};

class Listener {
 public:
  static constexpr std::size_t kMinBytesPerSecond = std::size_t{64} * 1024;

  // Runs on a worker: a complete request in, the bytes of its answer out
  // (empty: the connection is closed without an answer).
  using Answer = std::function<std::string(std::string request)>;
  // Runs on the loop: the bytes of the answer to a request refused before
  // it reached the handlers, `elapsed` after the connection started.
  using Refuse = std::function<std::string(const Refusal&, std::chrono::milliseconds elapsed)>;

  Listener(ListenerSettings settings, Answer answer, Refuse refuse);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds to `host` (an IPv4 address) on `port` (0: any free port) and
  // returns the port.
  platform::Result<int> bind(const std::string& host, int port);
  // Serves until stop(): answers already being computed are still written
  // (for a second at most), every other connection is closed. False when it
  // could not serve at all.
  bool run();
  // Safe from any thread, also before run() starts.
  void stop();

 private:
  void wake();

  ListenerSettings settings_;
  Answer answer_;
  Refuse refuse_;
  platform::UniqueFd listening_;
  platform::UniqueFd wakeReader_;  // a byte on this pipe ends the loop's wait
  platform::UniqueFd wakeWriter_;
  std::atomic<bool> stopRequested_ = false;

  friend class ConnectionLoop;
};

}  // namespace zolvi::instance
