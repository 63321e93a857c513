#pragma once

// The quick way through the commonest answer: an array of flat objects whose
// members are all strings or null, as the extraction script prints its files.
// The JSON library reads a string a byte at a time and copies every byte
// twice; this scan copies runs of plain bytes at once. It takes on only texts
// it is sure of: anything else (a number, a nested value, bytes that are not
// valid UTF-8, a lone surrogate, any syntax error) gives nullopt, and the
// caller reads the text the full way, which also words the errors.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace platform::json::plain {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }
  bool take(char expected) {
    skipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != expected) return false;
    ++pos_;
    return true;
  }
  bool takeNull() {
    skipBlanks();
    if (text_.substr(pos_, 4) != "null") return false;
    pos_ += 4;
    return true;
  }
  bool atEnd() {
    skipBlanks();
    return pos_ == text_.size();
  }
  bool peek(char expected) {
    skipBlanks();
    return pos_ < text_.size() && text_[pos_] == expected;
  }

  // A string at the position, decoded into `out`; false for anything this
  // scan does not take on.
  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    std::size_t runStart = pos_;
    while (pos_ < text_.size()) {
      const unsigned char byte = bytes[pos_];
      if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
        ++pos_;
        continue;
      }
      if (byte >= 0x80) {
        const std::size_t length = text::validSequenceLength(bytes + pos_, text_.size() - pos_);
        if (length == 0) return false;
        pos_ += length;
        continue;
      }
      out.append(text_.data() + runStart, pos_ - runStart);
      if (byte == '"') {
        ++pos_;
        return true;
      }
      if (byte != '\\' || !escape(out)) return false;
      runStart = pos_;
    }
    return false;
  }

 private:
  static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  std::optional<unsigned> hex4(std::size_t at) const {
    if (at + 4 > text_.size()) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const int digit = text::hexDigitValue(text_[i]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
  }

  // At a backslash: appends what the escape stands for.
  bool escape(std::string& out) {
    if (pos_ + 1 >= text_.size()) return false;
    const char letter = text_[pos_ + 1];
    pos_ += 2;
    switch (letter) {
      case '"':
      case '\\':
      case '/':
        out += letter;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return unicodeEscape(out);
      default:
        return false;
    }
  }

  // After "\u": a code unit, or a surrogate pair; a lone surrogate is left
  // to the full reader, which replaces it.
  bool unicodeEscape(std::string& out) {
    const auto unit = hex4(pos_);
    if (!unit) return false;
    pos_ += 4;
    if (*unit < 0xD800 || *unit > 0xDFFF) {
      text::appendUtf8(out, static_cast<char32_t>(*unit));
      return true;
    }
    if (*unit > 0xDBFF || text_.substr(pos_, 2) != "\\u") return false;
    const auto low = hex4(pos_ + 2);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
    pos_ += 6;
    text::appendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The members of one object after its "{", into `record`; false when the
// text is not one this scan takes on. `key` and `value` keep their room from
// one object to the next.
template <typename Record, typename Field>
bool readMembers(Scanner& scan, std::span<const Field> fields, Record& record, std::string& key,
                 std::string& value) {
  bool firstMember = true;
  while (!scan.take('}')) {
    if (!firstMember && !scan.take(',')) return false;
    firstMember = false;
    if (!scan.string(key) || !scan.take(':')) return false;
    const Field* field = matchMemberName(fields, key, &Field::key);
    if (scan.takeNull()) continue;
    if (!scan.peek('"') || !scan.string(value)) return false;
    if (field != nullptr) record.*(field->field) = value;
  }
  return true;
}

// The records of `text` read by the rules of readStringRecords, or nullopt
// when the text is not one this scan takes on.
template <typename Record, typename Field>
std::optional<std::vector<Record>> tryRead(std::string_view text, std::span<const Field> fields,
                                           std::size_t maxEntries) {
  Scanner scan(text);
  std::vector<Record> records;
  if (scan.takeNull()) {
    if (!scan.atEnd()) return std::nullopt;
    return records;
  }
  if (!scan.take('[')) return std::nullopt;
  std::string key;
  std::string value;
  bool first = true;
  while (!scan.take(']')) {
    if (!first && !scan.take(',')) return std::nullopt;
    first = false;
    if (records.size() == maxEntries) return std::nullopt;
    Record& record = records.emplace_back();
    if (scan.takeNull()) continue;
    if (!scan.take('{') || !readMembers(scan, fields, record, key, value)) return std::nullopt;
  }
  if (!scan.atEnd()) return std::nullopt;
  return records;
}

}  // namespace platform::json::plain
