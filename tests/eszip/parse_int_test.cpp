/*
 * Compares parseInt() with the results of the JavaScript function: leading white space, sign and
 * hexadecimal prefix are read, reading stops at the first character that does not fit, and no
 * digits means no value.
 */
#include "eszip/parse_int.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace eszip {
namespace {

TEST(EszipParseInt, ReadsAsJavaScriptDoes) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"2", 2},
      {"  \t\n2x", 2},
      {"+7", 7},
      {"-1", -1},
      {"0x1F", 31},
      {"0XfG", 15},
      {"-0x2", -2},
      {"2.9", 2},
      {"1e3", 1},
      {"\xEF\xBB\xBF"
       "5",
       5},
      {"\xE3\x80\x80"
       "3",
       3},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"+-1", std::nullopt},
      {"\xC2\x85"
       "1",
       std::nullopt},  // U+0085 is no JavaScript white space
      {"\xff"
       "1",
       std::nullopt},
      {"Infinity", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseInt(text), expected);
  }
  // 400 nines exceed the largest double, about 1.8e308, so the result is infinity, not an empty
  // value.
  EXPECT_TRUE(std::isinf(*parseInt(std::string(400, '9'))));
}

}  // namespace
}  // namespace eszip
