#pragma once

// A size as messages name a bound: in the largest unit that states it exactly.

#include <cstddef>
#include <string>

namespace platform::text {

// "256 MiB", "64 KiB", "1 byte", "1000 bytes".
inline std::string byteSize(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kMiB = kKiB * kKiB;
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes != 0 && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace platform::text
