/*
 * Checks a stream buffer that turns control characters into visible escapes on their way to a
 * target buffer. Input comes in pieces because a two-byte control may be split between two writes
 * and must still be recognised.
 */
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
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.pieces), c.expected) << c.expected;
}

}  // namespace
