/*
 * Reads the system clock as epoch milliseconds and renders such a count as UTC text by splitting
 * it into a calendar day and a time of day.
 */
#include "instance/store/timestamp.hpp"

#include <fmt/format.h>

#include <chrono>

namespace zolvi::instance {

std::int64_t currentTimeMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string formatTimestamp(std::int64_t millisecondsSinceEpoch) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds{millisecondsSinceEpoch}};
  // Rounds down, not towards zero, so the time of day is never negative: -1 gives
  // 1969-12-31T23:59:59.999Z.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(date.year()),
                     unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                     int(clock.minutes().count()), int(clock.seconds().count()),
                     int(clock.subseconds().count()));
}

}  // namespace zolvi::instance
