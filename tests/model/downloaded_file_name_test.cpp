/*
 * Pins how a name taken from a URL path becomes a file name, and the exact message when it is
 * refused. A name that starts with "/" is decoded segment by segment, others are taken as they
 * stand, and a raw NUL or control character is refused in both. Each test walks a table and calls
 * decodedFileName() once a row.
 */
#include "model/downloaded_file_name.hpp"

#include <gtest/gtest.h>

namespace zolvi::model {
namespace {

// Hex digits count in either case, and "%C3%A9" is two bytes that make one "é". Empty segments
// stay, so "//a//" keeps its slashes.
TEST(DecodedFileName, DecodesEachSegmentOfAUrlPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"/my%20file.ts", "/my file.ts"},
      {"/h%C3%A9llo/%c3%a9.ts", "/héllo/é.ts"},
      {"/100%25.ts", "/100%.ts"},
      {"/a%2520b.ts", "/a%20b.ts"},    // decoded once, never twice
      {"/odd%zz%4/%", "/odd%zz%4/%"},  // a "%" without two hex digits stays
      {"/src/index.ts", "/src/index.ts"},
      {"/", "/"},
      {"//a//", "//a//"},
      // Not from a URL: taken as it is.
      {"my%20file.ts", "my%20file.ts"},
      {"../a%2Fb.ts", "../a%2Fb.ts"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const auto decoded = decodedFileName(name);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, expected);
  }
}

TEST(DecodedFileName, RefusesWhatNoFileCanBeNamed) {
  using namespace std::string_literals;
  // A raw character gives "the name holds", an escaped one "its part ... decodes to", with the
  // segment quoted still encoded so that the message carries no control character itself. The `s`
  // suffix matters: without it "/a\0b.ts" would end at the NUL and arrive as the valid name "/a".
  const std::pair<std::string, std::string> cases[] = {
      {"/a%2Fb.ts", R"(its part "a%2Fb.ts" decodes to a "/")"},
      {"/dir/a%2fb", R"(its part "a%2fb" decodes to a "/")"},
      {"/a%5Cb.ts", R"(its part "a%5Cb.ts" decodes to a "\")"},
      {"/a%00b.ts", R"(its part "a%00b.ts" decodes to a NUL character)"},
      {"/x/%FF.ts", R"(its part "%FF.ts" decodes to bytes that are not UTF-8)"},
      {"/%C3.ts", R"(its part "%C3.ts" decodes to bytes that are not UTF-8)"},
      {"/a\0b.ts"s, "the name holds a NUL character"},
      {"index\0.ts"s, "the name holds a NUL character"},
      // Controls would forge or rewrite the lines that show the name.
      {"/a\nb.ts", "the name holds a control character (U+000A)"},
      {"x.ts\r   \xe2\x9c\x93 y.ts", "the name holds a control character (U+000D)"},
      {"/\x1b[2Ka.ts", "the name holds a control character (U+001B)"},
      {"/a\x7f.ts", "the name holds a control character (U+007F)"},
      {"/a%0A%E2%9C%93.ts",
       R"(its part "a%0A%E2%9C%93.ts" decodes to a control character (U+000A))"},
      {"/dir%09/x.ts", R"(its part "dir%09" decodes to a control character (U+0009))"},
      {"/a%7F.ts", R"(its part "a%7F.ts" decodes to a control character (U+007F))"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    const auto decoded = decodedFileName(name);
    ASSERT_FALSE(decoded) << *decoded;
    EXPECT_EQ(decoded.error().message, message);
  }
}

}  // namespace
}  // namespace zolvi::model
