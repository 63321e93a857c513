#pragma once

// Bytes as lowercase hexadecimal digits, two per byte.

#include <cstdint>
#include <span>
#include <string>

namespace platform::text {

// The hexadecimal digit of the low four bits of a value.
inline char upperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }
inline char lowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 0x0F]; }

inline std::string toHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

}  // namespace platform::text
