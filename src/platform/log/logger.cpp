/*
 * Stamps each text with a time and writes it to a stream held by reference, which must outlive the
 * logger; the clock is a replaceable function, called once per print.
 */
#include "platform/log/logger.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>

namespace platform::log {

std::tm currentLocalTime() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
#ifdef _WIN32
  (void)localtime_s(&local, &now);  // the same, with its arguments the other way round
#else
  localtime_r(&now, &local);
#endif
  return local;
}

Logger::Logger(std::ostream& out, LocalTimeSource now) : out_(out), now_(std::move(now)) {}

void Logger::print(std::string_view text) {
  const std::tm time = now_();
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024/03.
  std::string line =
      fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  line += text;
  if (!text.ends_with('\n')) line += '\n';
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  out_.flush();
}

}  // namespace platform::log
