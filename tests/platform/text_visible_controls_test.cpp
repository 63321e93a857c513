#include "platform/text/visible_controls.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// What reaches the target when `pieces` are written one after another.
std::string filtered(const std::vector<std::string>& pieces) {
  std::ostringstream target;
  {
    platform::text::VisibleControlsBuf filter(*target.rdbuf());
    std::ostream out(&filter);
    for (const auto& piece : pieces) out << piece;
  }
  return target.str();
}

TEST(VisibleControls, ShowsControlCharactersAndKeepsAllElse) {
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;
  };
  const Case cases[] = {
      {{"plain\ttext\n"}, "plain\ttext\n"},
      {{"\x1b]0;title\x07"}, "\\x1b]0;title\\x07"},
      {{"a\rb\x7f"}, "a\\x0db\\x7f"},
      {{std::string("nul\0", 4)}, "nul\\x00"},
      {{"csi \xc2\x9b"
        "2J"},
       "csi \\u009b2J"},
      {{"split \xc2", "\x85 line"}, "split \\u0085 line"},
      {{"é ü 🎉 ⚠️"}, "é ü 🎉 ⚠️"},
      {{"\xc2\xa0 nbsp"}, "\xc2\xa0 nbsp"},
      {{"lone \xc2", "x"}, "lone \xc2x"},
      {{"trailing \xc2"}, "trailing \xc2"},
      {{"\xff\xfe invalid"}, "\xff\xfe invalid"},
      // Bidirectional controls would reorder the line: U+202A-U+202E, U+2066-U+2069.
      {{"slug\u202Egnp.exe"}, "slug\\u202egnp.exe"},
      {{"\u202A\u202B\u202C\u202D"}, "\\u202a\\u202b\\u202c\\u202d"},
      {{"\u2066\u2067\u2068\u2069"}, "\\u2066\\u2067\\u2068\\u2069"},
      {{"split \xe2", "\x80", "\xae here"}, "split \\u202e here"},
      // Their neighbours are ordinary text: U+2029, U+202F, U+2065, U+206A, "…", "€".
      {{"\u2029\u202F\u2065\u206A … €"}, "\u2029\u202F\u2065\u206A … €"},
      {{"lone \xe2\x80", "x"}, "lone \xe2\x80x"},
      {{"trailing \xe2\x81"}, "trailing \xe2\x81"},
      {{"\xe2\xe2\x80\xae\xc2\xe2\x81\xa6"}, "\xe2\\u202e\xc2\\u2066"},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.pieces), c.expected) << c.expected;
}

// The same filter for one text, as a line that shows a name uses it.
TEST(VisibleControls, ShowsOneTextAsTheFilterWritesIt) {
  EXPECT_EQ(platform::text::visibleControls("a\n   \xe2\x9c\x93 b\u202e.ts\xc2"),
            "a\\x0a   \xe2\x9c\x93 b\\u202e.ts\xc2");
}

}  // namespace
