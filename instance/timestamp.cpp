/*
 * Supplies the current time as epoch milliseconds and formats such a value as UTC text with a
 * fixed three-digit fraction.
 */
#include "instance/timestamp.hpp"

#include <chrono>
#include <cstdio>

namespace zolvi::instance {

std::int64_t currentTimeMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string formatTimestamp(std::int64_t millisecondsSinceEpoch) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds{millisecondsSinceEpoch}};
  // Flooring keeps the remainder within 0 to 86399999 ms, before 1970 too.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  // A four-digit year needs 24 characters and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

}  // namespace zolvi::instance
