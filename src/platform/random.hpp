#pragma once

// Bytes from the kernel's secure random source.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/error.hpp"

namespace platform {

// Fills `bytes` completely, or fails with the system's reason.
Result<void> fillRandom(std::span<std::uint8_t> bytes);

// A random 64-bit number in decimal, for names that must not be guessed.
inline Result<std::string> randomDigits() {
  std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
  if (auto drawn = fillRandom(bytes); !drawn) return std::unexpected(drawn.error());
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
  return std::to_string(value);
}

}  // namespace platform
