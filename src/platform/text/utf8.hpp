#pragma once

// UTF-8 well-formedness, decoding, encoding and code point counting: the JSON
// reader's clean-up pass and writer, the quoting of command-line words, the
// column aligner and the command-line layer's help tables.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at `s`, or 0
// when none does: a stray continuation byte, an overlong form, a surrogate, a
// code point above U+10FFFF or a sequence cut short. A caller that then skips
// one byte decodes exactly as "longest valid sequence, else one byte" does.
inline std::size_t validSequenceLength(const unsigned char* s, std::size_t available) {
  const unsigned char lead = s[0];
  if (lead < 0x80) return 1;
  auto continues = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < available && s[i] >= low && s[i] <= high;
  };
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return continues(1, low, high) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// The number of code points in `text`, each byte that is not part of a
// well-formed sequence counting as one.
inline std::size_t codePointCount(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    const std::size_t length = validSequenceLength(bytes + pos, text.size() - pos);
    pos += length == 0 ? 1 : length;
  }
  return count;
}

// Whether all of `text` is well-formed UTF-8.
inline bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = validSequenceLength(bytes + pos, text.size() - pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

// The code point of a sequence that validSequenceLength found well-formed
// with `length` bytes.
inline char32_t decodeValidSequence(const unsigned char* s, std::size_t length) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = s[0] & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (s[i] & 0x3F);
  return value;
}

// Appends the UTF-8 form of a code point up to U+10FFFF.
inline void appendUtf8(std::string& out, char32_t cp) {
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

}  // namespace platform::text
