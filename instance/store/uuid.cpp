/*
 * Builds a version 4 UUID from 16 random bytes, or passes on the error when none can be drawn.
 */
#include "instance/store/uuid.hpp"

#include <array>
#include <cstdint>

#include "platform/random.hpp"
#include "platform/text/hex.hpp"

namespace zolvi::instance {

platform::Result<std::string> newUuid() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto drawn = platform::fillRandom(bytes); !drawn) return std::unexpected(drawn.error());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant

  std::string text = platform::text::toHex(bytes);
  // Positions are those in the finished text, so they must be inserted in ascending order: 32
  // digits become 36 characters.
  for (const std::size_t dash : {8, 13, 18, 23}) text.insert(dash, 1, '-');
  return text;
}

}  // namespace zolvi::instance
