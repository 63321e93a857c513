#pragma once

// Hexadecimal digits: their values, bytes as lowercase pairs, fixed-width
// values, and the upper-case digits that percent-escapes (%2F) use.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

// The hexadecimal digit of the low four bits of a value.
inline char upperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }
inline char lowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 0x0F]; }

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the low `digits` hex digits of `value`, lowercase, most significant first.
inline void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += lowerHexDigit(value >> shift);
}

// Appends "%" and the byte's two upper-case digits.
inline void appendPercentEscape(std::string& out, unsigned char byte) {
  out += '%';
  out += upperHexDigit(byte >> 4);
  out += upperHexDigit(byte);
}

// `text` with every "%" and two hex digits turned into that byte; a "%"
// without two digits after it stays as it is.
inline std::string percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexDigitValue(text[i + 1]);
      const int low = hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    hex += lowerHexDigit(byte >> 4);
    hex += lowerHexDigit(byte);
  }
  return hex;
}

}  // namespace platform::text
