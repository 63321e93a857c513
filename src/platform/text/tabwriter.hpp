#pragma once

// Aligns tab-separated text into columns. Every line is cut at its tabs; each
// tab ends a cell, and the text after a line's last tab belongs to no column.
// Consecutive lines that have a cell in a column form a block, and within the
// block that column is as wide as its widest cell (in code points) plus the
// padding, but at least the minimum width. Cells are left-aligned and filled
// with the fill character; the last text of a line follows unpadded.
// Everything is buffered until flush, so the table is written in one piece.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

struct TabWriterSettings {
  std::size_t minWidth = 0;  // a column is never narrower, padding included
  std::size_t padding = 1;   // added to the widest cell of a column's block
  char fill = ' ';
};

class TabWriter {
 public:
  explicit TabWriter(TabWriterSettings settings) : settings_(settings) {}

  // Buffers `text`; a line may arrive in several pieces.
  void write(std::string_view text) { buffered_.append(text); }

  // The aligned form of everything written since the last flush; a last line
  // without a line break stays without one. Empties the buffer.
  std::string format();
  // Writes format() to `out` in one piece.
  void flush(std::ostream& out);

 private:
  using Line = std::vector<std::string_view>;  // its cells; the last is unpadded

  void formatBlock(std::size_t first, std::size_t end);
  void writeLines(std::size_t first, std::size_t end);

  TabWriterSettings settings_;
  std::string buffered_;
  // State of one format() run.
  std::vector<Line> lines_;
  std::vector<std::size_t> widths_;  // of the columns of the enclosing blocks
  std::string out_;
};

}  // namespace platform::text
