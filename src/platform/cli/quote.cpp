/*
 * Turns text into a quoted form for messages, walking it one UTF-8 sequence at a time. decode
 * splits off each sequence and marks malformed bytes, appendEscaped picks the form of a decoded
 * character, and the public functions add the surrounding marks. Malformed bytes never reach
 * appendEscaped: they are written as \xHH from the raw byte. quoteList relies on quoteBackquoted,
 * which falls back to quote when canBackquote refuses the text.
 */
#include "platform/cli/quote.hpp"

#include <cstddef>

#include "platform/text/escape.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace platform::cli {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// width is at least 1 even for an invalid byte, so a loop that advances by it always ends.
// codePoint is the replacement character when valid is false.
struct Decoded {
  char32_t codePoint;
  std::size_t width;
  bool valid;
};

// Decodes one UTF-8 sequence; a byte that starts no well-formed sequence is
// invalid on its own.
Decoded decode(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t width = platform::text::validSequenceLength(bytes, text.size() - at);
  if (width == 0) return {kReplacement, 1, false};
  return {platform::text::decodeValidSequence(bytes, width), width, true};
}

// Controls, separators other than the ASCII blank, invisible format
// characters, private-use code points and non-characters do not print.
bool isPrintable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp < 0x7F) return true;
  if (cp < 0xA0 || cp == 0xA0 || cp == 0xAD) return false;
  struct Range {
    char32_t first;
    char32_t last;
  };
  static constexpr Range kHidden[] = {
      {0x061C, 0x061C}, {0x180E, 0x180E},   {0x1680, 0x1680},   {0x2000, 0x200F}, {0x2028, 0x202F},
      {0x205F, 0x206F}, {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF}};
  for (const Range& range : kHidden) {
    if (cp >= range.first && cp <= range.last) return false;
  }
  // The last two code points of every plane are non-characters: 0x1FFFE and 0x1FFFF both give
  // 0xFFFE under this mask.
  return (cp & 0xFFFE) != 0xFFFE;
}

// The letter of C's backslash escape: \a, \v and those JSON has too.
char escapeLetter(char32_t cp) {
  if (cp == '\a') return 'a';
  if (cp == '\v') return 'v';
  return platform::text::controlEscapeLetter(cp);
}

// The order of the tests matters: the quote mark and the backslash are printable and would
// otherwise pass unescaped. Only the given quoteMark is escaped, so a single quote stays bare
// inside double quotes.
void appendEscaped(std::string& out, char32_t cp, char quoteMark) {
  if (cp == static_cast<char32_t>(quoteMark) || cp == '\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  if (isPrintable(cp)) {
    platform::text::appendUtf8(out, cp);
    return;
  }
  if (const char letter = escapeLetter(cp); letter != 0) {
    out += '\\';
    out += letter;
    return;
  }
  if (cp < 0x20 || cp == 0x7F) {
    out += "\\x";
    platform::text::appendHex(out, cp, 2);
  } else if (cp < 0x10000) {
    out += "\\u";
    platform::text::appendHex(out, cp, 4);
  } else {
    out += "\\U";
    platform::text::appendHex(out, cp, 8);
  }
}

// Nothing can be escaped between back quotes, so one unsuitable character rules out the whole
// text. Empty text passes.
bool canBackquote(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode(text, at);
    at += d.width;
    if (!d.valid || d.codePoint == 0xFEFF) return false;
    if (d.width > 1) continue;
    const char32_t cp = d.codePoint;
    if ((cp < ' ' && cp != '\t') || cp == '`' || cp == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode(text, at);
    if (!d.valid) {
      out += "\\x";
      // The cast keeps a byte such as 0xE9 from turning negative where char is signed.
      platform::text::appendHex(out, static_cast<unsigned char>(text[at]), 2);
    } else {
      appendEscaped(out, d.codePoint, '"');
    }
    at += d.width;
  }
  out += '"';
  return out;
}

std::string quoteCharacter(char32_t codePoint) {
  // Values that UTF-8 cannot encode are replaced first. U+FFFD counts as printable, so 0xD800
  // shows as the replacement character itself.
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    codePoint = kReplacement;
  }
  std::string out = "'";
  appendEscaped(out, codePoint, '\'');
  out += '\'';
  return out;
}

std::string quoteFirstCharacter(std::string_view text) {
  if (text.empty()) return "''";
  const Decoded d = decode(text, 0);
  if (d.valid) return quoteCharacter(d.codePoint);
  std::string out = "'\\x";
  platform::text::appendHex(out, static_cast<unsigned char>(text[0]), 2);
  return out + "'";
}

std::string quoteBackquoted(std::string_view text) {
  if (!canBackquote(text)) return quote(text);
  std::string out = "`";
  out.append(text);
  out += '`';
  return out;
}

std::string quoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += quoteBackquoted(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace platform::cli
