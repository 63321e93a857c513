#include "platform/text/tabwriter.hpp"

#include <algorithm>

#include "platform/text/utf8.hpp"

namespace platform::text {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string TabWriter::format() {
  lines_.clear();
  for (const std::string_view line : split(buffered_, '\n')) lines_.push_back(split(line, '\t'));
  widths_.clear();
  out_.clear();
  out_.reserve(buffered_.size() + buffered_.size() / 2);
  formatBlock(0, lines_.size());
  lines_.clear();
  buffered_.clear();
  return std::move(out_);
}

void TabWriter::flush(std::ostream& out) {
  const std::string text = format();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Lays out column widths_.size() for lines [first, end), whose earlier columns
// are fixed already: each run of lines that have a cell in this column is a
// block with one width, and inside it the next column is laid out the same way.
void TabWriter::formatBlock(std::size_t first, std::size_t end) {
  const std::size_t column = widths_.size();
  auto hasCell = [&](std::size_t line) { return column + 1 < lines_[line].size(); };
  std::size_t done = first;  // lines before this one are written
  for (std::size_t line = first; line < end;) {
    if (!hasCell(line)) {
      ++line;
      continue;
    }
    writeLines(done, line);
    const std::size_t blockStart = line;
    std::size_t width = settings_.minWidth;
    for (; line < end && hasCell(line); ++line) {
      width = std::max(width, codePointCount(lines_[line][column]) + settings_.padding);
    }
    widths_.push_back(width);
    formatBlock(blockStart, line);
    widths_.pop_back();
    done = line;
  }
  writeLines(done, end);
}

void TabWriter::writeLines(std::size_t first, std::size_t end) {
  for (std::size_t index = first; index < end; ++index) {
    const Line& cells = lines_[index];
    for (std::size_t cell = 0; cell < cells.size(); ++cell) {
      out_.append(cells[cell]);
      if (cell < widths_.size()) {
        const std::size_t used = codePointCount(cells[cell]);
        out_.append(widths_[cell] > used ? widths_[cell] - used : 0, settings_.fill);
      }
    }
    if (index + 1 < lines_.size()) out_ += '\n';
  }
}

}  // namespace platform::text
