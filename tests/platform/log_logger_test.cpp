#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sstream>

#include "platform/log/logger.hpp"

namespace platform::log {
namespace {

std::tm fixedTime() {
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;  // March
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  return time;
}

TEST(Logger, OneStampedLinePerCall) {
  std::ostringstream out;
  Logger logger(out, fixedTime);
  logger.print("Warning: first");
  logger.print("second ends with a break\n");
  logger.print("");
  EXPECT_EQ(out.str(),
            "2024/03/05 07:08:09 Warning: first\n"
            "2024/03/05 07:08:09 second ends with a break\n"
            "2024/03/05 07:08:09 \n");
}

TEST(Logger, DefaultClockWritesTheLocalDateAndTime) {
  std::ostringstream out;
  Logger logger(out);
  logger.print("now");
  EXPECT_TRUE(std::regex_match(out.str(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d now\n)")))
      << out.str();
}

}  // namespace
}  // namespace platform::log
