#pragma once

// Hexadecimal digits: their values, bytes as lowercase pairs, fixed-width
// values, and the upper-case digits that percent-escapes (%2F) use.

#include <cstdint>
#include <span>
#include <string>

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
