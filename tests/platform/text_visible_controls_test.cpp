#include "platform/text/visible_controls.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// U+202A-U+202E and U+2066-U+2069 in UTF-8.
const std::string kLre{'\xe2', '\x80', '\xaa'};
const std::string kRle{'\xe2', '\x80', '\xab'};
const std::string kPdf{'\xe2', '\x80', '\xac'};
const std::string kLro{'\xe2', '\x80', '\xad'};
const std::string kRlo{'\xe2', '\x80', '\xae'};
const std::string kLri{'\xe2', '\x81', '\xa6'};
const std::string kRli{'\xe2', '\x81', '\xa7'};
const std::string kFsi{'\xe2', '\x81', '\xa8'};
const std::string kPdi{'\xe2', '\x81', '\xa9'};

// What reaches the target when `pieces` are written one after another.
std::string filtered(const std::vector<std::string>& pieces) {
  std::ostringstream target;
  {
    // The inner scope destroys the filter before the target is read, so a lead byte held back at
    // the end, as in "trailing \xc2", must have arrived by then.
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
      // (Put together from their bytes: in the source they would reorder it too.)
      {{"slug" + kRlo + "gnp.exe"}, "slug\\u202egnp.exe"},
      {{kLre + kRle + kPdf + kLro}, "\\u202a\\u202b\\u202c\\u202d"},
      {{kLri + kRli + kFsi + kPdi}, "\\u2066\\u2067\\u2068\\u2069"},
      {{"split \xe2", "\x80", "\xae here"}, "split \\u202e here"},
      // Their neighbours are ordinary text: U+2029, U+202F, U+2065, U+206A, "…", "€".
      {{"\u2029\u202F\u2065\u206A … €"}, "\u2029\u202F\u2065\u206A … €"},
      {{"lone \xe2\x80", "x"}, "lone \xe2\x80x"},
      {{"trailing \xe2\x81"}, "trailing \xe2\x81"},
      {{"\xe2" + kRlo + "\xc2" + kLri}, "\xe2\\u202e\xc2\\u2066"},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.pieces), c.expected) << c.expected;
}

// The same filter for one text, as a line that shows a name uses it.
TEST(VisibleControls, ShowsOneTextAsTheFilterWritesIt) {
  EXPECT_EQ(platform::text::visibleControls("a\n   \xe2\x9c\x93 b" + kRlo + ".ts\xc2"),
            "a\\x0a   \xe2\x9c\x93 b\\u202e.ts\xc2");
}

}  // namespace
