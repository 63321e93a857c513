// Quoting of typed words inside messages.

#include <gtest/gtest.h>

#include "platform/cli/quote.hpp"

namespace platform::cli {
namespace {

// One row feeds both functions. Where quoteBackquoted cannot use backquotes it falls back to the
// double-quoted form, so backquoted then equals quoted, as for a`b.
struct QuoteCase {
  std::string text;
  std::string quoted;
  std::string backquoted;
};

TEST(Quote, DoubleAndBackQuotes) {
  // A raw tab may stand between backquotes, but a backquote, another control character, U+FEFF or
  // broken UTF-8 forces the fallback. The explicit length of 4 keeps the leading zero byte, which
  // would otherwise end the literal at once. Among the invalid rows, e2 82 is a three-byte
  // sequence cut short, c0 80 an overlong zero, ed a0 80 the surrogate U+D800, and f4 90 80 80
  // would be U+110000, past the last code point.
  const std::vector<QuoteCase> cases = {
      {"", "\"\"", "``"},
      {"foo", "\"foo\"", "`foo`"},
      {"a\"b\\c'", "\"a\\\"b\\\\c'\"", "`a\"b\\c'`"},
      {"a`b", "\"a`b\"", "\"a`b\""},
      {"tab\there", "\"tab\\there\"", "`tab\there`"},
      {"\a\b\f\n\r\v", "\"\\a\\b\\f\\n\\r\\v\"", "\"\\a\\b\\f\\n\\r\\v\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\x00\\x01\\x1f\\x7f\"", "\"\\x00\\x01\\x1f\\x7f\""},
      // Printable UTF-8 stays as it is, emoji included.
      {"h\xc3\xa9llo \xe2\x9d\x8c", "\"h\xc3\xa9llo \xe2\x9d\x8c\"", "`h\xc3\xa9llo \xe2\x9d\x8c`"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", "`\xf0\x9f\x98\x80`"},
      // Characters that do not print.
      {"\xc2\x85", "\"\\u0085\"", "`\xc2\x85`"},
      {"\xc2\xa0", "\"\\u00a0\"", "`\xc2\xa0`"},
      {"\xe2\x80\x8b", "\"\\u200b\"", "`\xe2\x80\x8b`"},
      {"\xef\xbb\xbf", "\"\\ufeff\"", "\"\\ufeff\""},
      {"\xee\x80\x80", "\"\\ue000\"", "`\xee\x80\x80`"},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\"", "`\xf3\xb0\x80\x80`"},
      // Bytes that are not valid UTF-8, one escape per byte.
      {"\xff", "\"\\xff\"", "\"\\xff\""},
      {"a\xe2\x82", "\"a\\xe2\\x82\"", "\"a\\xe2\\x82\""},
      {"\xc0\x80", "\"\\xc0\\x80\"", "\"\\xc0\\x80\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\"", "\"\\xed\\xa0\\x80\""},
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\"", "\"\\xf4\\x90\\x80\\x80\""},
      // A correctly encoded replacement character is an ordinary character.
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\"", "`\xef\xbf\xbd`"},
  };
  for (const auto& c : cases) {
    // The double-quoted form labels a failure because it stays readable where the text itself
    // holds control or broken bytes.
    EXPECT_EQ(quote(c.text), c.quoted) << c.quoted;
    EXPECT_EQ(quoteBackquoted(c.text), c.backquoted) << c.quoted;
  }
}

TEST(Quote, Characters) {
  // Only the single quote needs escaping here, not the double one. A surrogate (0xD800) and a
  // value above 0x10FFFF are no characters, so both come out as U+FFFD, the bytes ef bf bd.
  const std::vector<std::pair<char32_t, std::string>> cases = {{'x', "'x'"},
                                                               {'\'', "'\\''"},
                                                               {'"', "'\"'"},
                                                               {'\\', "'\\\\'"},
                                                               {0, "'\\x00'"},
                                                               {'\n', "'\\n'"},
                                                               {0xE9, "'\xc3\xa9'"},
                                                               {0x200B, "'\\u200b'"},
                                                               {0x1F600, "'\xf0\x9f\x98\x80'"},
                                                               {0xD800, "'\xef\xbf\xbd'"},
                                                               {0x110000, "'\xef\xbf\xbd'"}};
  for (const auto& [cp, expected] : cases) EXPECT_EQ(quoteCharacter(cp), expected) << expected;
  // The first character may span several bytes: c3 a9 is taken as one. A lone c3 is shown as a
  // byte escape, not as U+FFFD, and empty text gives just the two quotes.
  EXPECT_EQ(quoteFirstCharacter("\xc3\xa9t\xc3\xa9"), "'\xc3\xa9'");
  EXPECT_EQ(quoteFirstCharacter("\xc3"), "'\\xc3'");
  EXPECT_EQ(quoteFirstCharacter(""), "''");
}

TEST(Quote, Lists) {
  EXPECT_EQ(quoteList({}), "[]");
  EXPECT_EQ(quoteList({"foo"}), "[`foo`]");
  // Each word picks its own quoting, so one list can mix both kinds. An empty word still shows, as
  // ``.
  EXPECT_EQ(quoteList({"a", "b`c", ""}), "[`a` \"b`c\" ``]");
}

}  // namespace
}  // namespace platform::cli
