#pragma once

// Lines for people watching a run: each one starts with the local date and
// time, "2024/03/05 07:08:09 ", as a log of warnings should.

#include <ctime>
#include <functional>
#include <iosfwd>
#include <string_view>

namespace platform::log {

// Supplies the broken-down local time a line is stamped with.
using LocalTimeSource = std::function<std::tm()>;

// The current local time, per the process's time zone.
std::tm currentLocalTime();

class Logger {
 public:
  explicit Logger(std::ostream& out, LocalTimeSource now = currentLocalTime);

  // Writes the stamp, the text and a line break in one piece; a text that
  // already ends with a line break gets no second one.
  void print(std::string_view text);

 private:
  std::ostream& out_;
  LocalTimeSource now_;
};

}  // namespace platform::log
