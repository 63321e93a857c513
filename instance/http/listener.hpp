#pragma once

// The connection side of the instance. One thread waits on the listening
// socket and on every connection with poll(), and reads each request's head
// and body against a deadline: a client that sends slowly holds a socket but
// never a worker, and never holds up a stop. A complete request goes to a
// small pool of workers, which compute the answer and its bytes; the loop
// writes them back. Each connection carries one request and is closed after
// its answer.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "instance/http/exchange.hpp"
#include "instance/http/incoming_request.hpp"
#include "instance/http/request_head.hpp"
#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {

// Bytes set aside for bodies across all connections unless told otherwise.
inline constexpr std::uint64_t kDefaultMaxHeldBodyBytes = std::uint64_t{1} << 30;
// And for answers on their way to their clients.
inline constexpr std::uint64_t kDefaultMaxHeldAnswerBytes = std::uint64_t{1} << 30;

struct ListenerSettings {
  // The whole head must arrive within this time of the connection's start.
  // It is also the grace period of a body and of an answer, which must then
  // keep moving at an average rate of minBytesPerSecond.
  std::chrono::milliseconds headerTimeout;
  // A larger body (chunk framing included) is refused with 413.
  std::size_t maxBodyBytes;
  // The bytes set aside for bodies across all connections; a request that
  // would go beyond is refused with 503.
  std::uint64_t maxHeldBodyBytes = kDefaultMaxHeldBodyBytes;
  // The bytes of answers being written, across all connections, until each
  // is written whole; an answer that would go beyond is replaced by a 503.
  std::uint64_t maxHeldAnswerBytes = kDefaultMaxHeldAnswerBytes;
  std::size_t minBytesPerSecond = std::size_t{64} * 1024;
  // After a stop, answers already being computed or written get this long.
  std::chrono::milliseconds stopGrace{1000};
  // After an answer, what the client still sends is read and dropped, up to
  // this much for this long, so that closing the connection does not destroy
  // the answer before the client has read it.
  std::size_t drainBytes = std::size_t{64} * 1024;
  std::chrono::milliseconds drainTimeout{1000};
  // Connections that have not shown the right key (their head not yet in, or
  // refused) hold at most this many of the 1,024 slots, and at most the second
  // figure from one address: beyond, the oldest of them is closed to admit the
  // new one, so that heads without a key never keep a client with the key
  // waiting.
  std::size_t maxKeyless = 256;
  std::size_t maxKeylessPerAddress = 128;
  // Answers to a wrong key go at this rate across all connections, after a
  // burst of this many; the others wait their turn, or are closed unanswered
  // when it is further off than the longest wait. The right key never waits.
  std::size_t wrongKeysPerSecond = 100;
  std::size_t wrongKeyBurst = 10;
  std::chrono::milliseconds longestWrongKeyWait{5000};
};

class Listener {
 public:
  // Where every deadline is measured; tests pass one they move by hand.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Runs on a worker: a complete request in, its answer out (written without
  // its body to HEAD).
  using Answer = std::function<ApiResponse(ApiRequest request)>;
  // Runs on the loop: the answer to a request refused before it reached the
  // handlers, `elapsed` after the connection started.
  using Refuse = std::function<ApiResponse(const Refusal&, std::chrono::milliseconds elapsed)>;

  // `screen` runs on the loop as soon as a request's head is in.
  Listener(ListenerSettings settings, Answer answer, Refuse refuse,
           IncomingRequest::Screen screen = {}, Clock clock = std::chrono::steady_clock::now);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds to `host` (an IPv4 address) on `port` (0: any free port) and
  // returns the port.
  platform::Result<int> bind(const std::string& host, int port);
  // Serves until stop(): answers already being computed are still written
  // (for the stop grace at most), every other connection is closed. False when it
  // could not serve at all.
  bool run();
  // Safe from any thread, also before run() starts.
  void stop();

 private:
  void wake();

  ListenerSettings settings_;
  Answer answer_;
  Refuse refuse_;
  IncomingRequest::Screen screen_;
  Clock clock_;
  platform::UniqueFd listening_;
  platform::UniqueFd wakeReader_;  // a byte on this pipe ends the loop's wait
  platform::UniqueFd wakeWriter_;
  std::atomic<bool> stopRequested_ = false;

  friend class ConnectionLoop;
};

}  // namespace zolvi::instance
