/*
 * Runs the column writer and the white-space trimmer over tables of inputs and expected outputs.
 * Failure messages carry the case's name or its input, so one loop still tells which row broke.
 * Text goes in through write() and comes out either as a string from format() or into a stream
 * through flush(). The second test pins down the latter's contract: the stream stays empty until
 * the flush, and widths already flushed do not affect later text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/text/space.hpp"
#include "platform/text/tabwriter.hpp"

namespace platform::text {
namespace {

struct AlignCase {
  std::string name;
  TabWriterSettings settings;
  std::string input;
  std::string output;
};

TEST(TabWriter, AlignsColumnsBlockByBlock) {
  // The settings are, in order, the least column width, the gap added after the longest cell, and
  // the fill character. With {6, 1, '.'} the 7 characters of "abcdefg" make a column of 8, so "ab"
  // gets six dots; with {4, 1, '.'} the column of "a" would be 2 wide and is raised to 4.
  const TabWriterSettings gap3{0, 3, ' '};
  const TabWriterSettings gap1{0, 1, ' '};
  // A tab ends a cell, and text after the last tab sets no width. In the case of inner columns,
  // the third line has one tab, which splits the second column: "bb" above it is padded to 3,
  // whatever the length of "bbbbbb" below.
  const AlignCase cases[] = {
      {"one width over heading, dashes and rows", gap3,
       "NAME\tVALUE (SHA256)\tUPDATED AT\n----\t--------------\t----------\n"
       "ALPHA\tabc\tt1\nLONGER_NAME\tdef\tt2\n",
       "NAME          VALUE (SHA256)   UPDATED AT\n----          --------------   ----------\n"
       "ALPHA         abc              t1\nLONGER_NAME   def              t2\n"},
      {"widths count code points, not bytes", gap1, "ÄÖÜ\tx\nabcd\ty\n名前\tz\n",
       "ÄÖÜ  x\nabcd y\n名前   z\n"},
      {"each invalid UTF-8 byte counts as one", gap1, "\xff\xfe\tx\nabc\ty\n",
       "\xff\xfe  x\nabc y\n"},
      {"a line with fewer cells ends the block", gap1, "a\tb\tc\naaa\tbbbbb\nx\nlong-cell\tz\n",
       "a   b c\naaa bbbbb\nx\nlong-cell z\n"},
      {"inner columns form blocks of their own", gap1,
       "a\tbb\tc\naaaa\tb\tc\na\tb\naa\tbbbbbb\tc\n",
       "a    bb c\naaaa b  c\na    b\naa   bbbbbb c\n"},
      {"empty cells are padded too", TabWriterSettings{0, 2, ' '}, "\tx\n\t\ty\n", "  x\n    y\n"},
      {"a cell that ends the line is padded", gap1, "a\t\nbb\t\n", "a  \nbb \n"},
      {"minimum width and fill character", TabWriterSettings{6, 1, '.'}, "ab\tc\nabcdefg\td\n",
       "ab......c\nabcdefg.d\n"},
      {"minimum width wins over a narrow column", TabWriterSettings{4, 1, '.'}, "a\tb\n",
       "a...b\n"},
      {"a last line without line break keeps none", gap1, "a\tb\ncc\td", "a  b\ncc d"},
      {"lines without tabs pass unchanged", gap3, "plain\n\nline\n", "plain\n\nline\n"},
      {"nothing in, nothing out", gap3, "", ""},
  };
  for (const auto& c : cases) {
    TabWriter writer(c.settings);
    writer.write(c.input);
    EXPECT_EQ(writer.format(), c.output) << c.name;
  }
}

TEST(TabWriter, WritesOnlyOnFlushAndStartsAfreshAfterIt) {
  TabWriter writer({0, 1, ' '});
  std::ostringstream out;
  writer.write("key\t");  // a line may come in pieces
  // "longer-key" has 10 characters, so with a gap of 1 the column is 11 wide and "key" gets eight
  // spaces.
  writer.write("value\nlonger-key\tv\n");
  EXPECT_EQ(out.str(), "");
  writer.flush(out);
  EXPECT_EQ(out.str(), "key        value\nlonger-key v\n");
  // Had the old block survived the flush, "k" would be padded to 11 instead of 2.
  writer.write("k\tv\n");
  writer.flush(out);
  EXPECT_EQ(out.str(), "key        value\nlonger-key v\nk v\n");
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r", "x"},
      {"\u00a0value\u3000", "value"},
      {"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205fx\u2005", "x"},
      {" \u00a0 ", ""},
      {"", ""},
      {"\ufeffNAME ", "\ufeffNAME"},  // a byte-order mark is no white space
      {"a\u200b", "a\u200b"},         // nor is a zero-width space
      {"\xc2 x", "\xc2 x"},           // a broken sequence is left alone
  };
  for (const auto& [input, trimmed] : cases) EXPECT_EQ(trimSpace(input), trimmed) << input;
}

}  // namespace
}  // namespace platform::text
