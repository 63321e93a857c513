#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

std::string quotedJson(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

TEST(JsonQuoted, EscapesExactlyTheFixedSet) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", R"("")"},
      {"plain text / with slash", R"("plain text / with slash")"},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a\xE2\x80\xA8z\xE2\x80\xA9", R"("a\u2028z\u2029")"},
      // U+202A on purpose, spelt as escapes so that no editor reorders the line.
      // NOLINTNEXTLINE(misc-misleading-bidirectional)
      {"\xE2\x80\xAA", "\"\xE2\x80\xAA\""},  // the next code point is plain again
      {"x\xFFy", R"("x\ufffdy")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xC3\xA9\xFF<", R"("é\ufffd\u003c")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedJson(c.text), c.expected) << c.text;
}

TEST(JsonQuoted, AppendsAfterExistingText) {
  std::string out = "{\"name\":";
  appendQuoted(out, "a<b");
  EXPECT_EQ(out, R"({"name":"a\u003cb")");
}

TEST(JsonQuoted, RoundTripsThroughTheReader) {
  const std::string text = "line\nquote\" back\\ <&> \xE2\x80\xA8 \x01 caf\xC3\xA9";
  const auto value = parse(quotedJson(text));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, text);
}

}  // namespace
}  // namespace platform::json
