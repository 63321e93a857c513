#pragma once

// Hints that a shared store changed, for a process that keeps something in
// line with it. A hint is only a wake-up: hints sent while the feed was not
// listening are lost, so a reader also compares what it holds now and then.

#include <chrono>

#include "platform/error.hpp"

namespace zolvi::instance {

enum class FeedEvent { kNotified, kTimedOut, kReconnected };

class ChangeFeed {
 public:
  virtual ~ChangeFeed() = default;
  // Waits up to `timeout` for a hint that the store changed. kReconnected: the connection was
  // lost and listens again, so hints may have been missed (a full pass is due). An error: it
  // could not reconnect this time; the caller waits and calls again.
  virtual platform::Result<FeedEvent> wait(std::chrono::milliseconds timeout) = 0;
  // Ends a wait() in progress from another thread (for stopping); later waits return at once.
  virtual void interrupt() = 0;
};

}  // namespace zolvi::instance
