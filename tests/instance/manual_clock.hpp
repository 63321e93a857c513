#pragma once

// A clock for the listener that moves only when a test moves it, so that a
// deadline passes exactly when the test says and never because the machine
// was slow.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "instance/http/listener.hpp"

namespace zolvi::instance::testkit {

class ManualClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  TimePoint now() const { return TimePoint(std::chrono::nanoseconds(elapsed_.load())); }
  void advance(std::chrono::nanoseconds by) { elapsed_ += by.count(); }
  // What the listener reads; the clock must outlive it.
  Listener::Clock reader() const {
    return [this] { return now(); };
  }

 private:
  std::atomic<std::int64_t> elapsed_ = 0;
};

}  // namespace zolvi::instance::testkit
