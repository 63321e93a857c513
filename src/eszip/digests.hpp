#pragma once

// The checksums of an archive's parts: none, SHA-256, or XXH3-64 (its 64-bit
// value in big-endian order), and the digest size that the options give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace eszip {

enum class ChecksumKind { kNone, kSha256, kXxh3, kUnknown };

struct Checksum {
  ChecksumKind kind = ChecksumKind::kNone;
  std::uint8_t id = 0;         // as the options name it
  std::size_t digestSize = 0;  // the bytes that follow each part
};

// The kind an options id names: 0 none, 1 SHA-256, 2 XXH3-64.
ChecksumKind checksumKindOf(std::uint8_t id);

// The digest size a kind has of its own (0, 32, 8).
std::size_t ownDigestSize(ChecksumKind kind);

// "SHA-256", "XXH3-64", ...: the name a failed check carries.
std::string checksumName(const Checksum& checksum);

// The XXH3-64 digest of `data` in big-endian order.
std::string xxh3Digest(std::string_view data);

// Whether `digest` is the checksum of `data`: exactly the computed digest,
// its length included, so a digest of the wrong size never matches ("none"
// computes the empty digest). An unknown kind is never checked.
platform::Result<bool> digestMatches(const Checksum& checksum, std::string_view data,
                                     std::string_view digest);

}  // namespace eszip
