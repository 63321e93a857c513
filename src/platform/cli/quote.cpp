#include "platform/cli/quote.hpp"

#include <cstddef>
#include <cstdint>

namespace platform::cli {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t width;
  bool valid;
};

// Decodes one UTF-8 sequence; overlong forms, surrogates and values above
// U+10FFFF are invalid and consume a single byte.
Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t width = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  if (at + width > text.size()) return {kReplacement, 1, false};
  for (std::size_t i = 1; i < width; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {kReplacement, 1, false};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kReplacement, 1, false};
  }
  return {value, width, true};
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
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
  return (cp & 0xFFFE) != 0xFFFE;
}

void appendEscaped(std::string& out, char32_t cp, char quote_mark) {
  if (cp == static_cast<char32_t>(quote_mark) || cp == '\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  if (isPrintable(cp)) {
    appendUtf8(out, cp);
    return;
  }
  switch (cp) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < 0x20 || cp == 0x7F) {
    out += "\\x";
    appendHex(out, cp, 2);
  } else if (cp < 0x10000) {
    out += "\\u";
    appendHex(out, cp, 4);
  } else {
    out += "\\U";
    appendHex(out, cp, 8);
  }
}

bool canBackquote(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode(text, at);
    at += d.width;
    if (!d.valid || d.code_point == 0xFEFF) return false;
    if (d.width > 1) continue;
    const char32_t cp = d.code_point;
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
      appendHex(out, static_cast<unsigned char>(text[at]), 2);
    } else {
      appendEscaped(out, d.code_point, '"');
    }
    at += d.width;
  }
  out += '"';
  return out;
}

std::string quoteCharacter(char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = kReplacement;
  }
  std::string out = "'";
  appendEscaped(out, code_point, '\'');
  out += '\'';
  return out;
}

std::string quoteFirstCharacter(std::string_view text) {
  if (text.empty()) return "''";
  const Decoded d = decode(text, 0);
  if (d.valid) return quoteCharacter(d.code_point);
  std::string out = "'\\x";
  appendHex(out, static_cast<unsigned char>(text[0]), 2);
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
