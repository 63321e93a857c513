/*
 * Maps the checksum id from an archive's options to a kind, and compares stored digests with ones
 * computed from the data. The functions share no state: the reader keeps the Checksum, cuts
 * digestSize bytes from the archive and passes them to digestMatches, which does not consult
 * digestSize itself.
 */
#include "eszip/digests.hpp"

#include <xxhash.h>

#include "platform/sha256.hpp"

namespace eszip {

ChecksumKind checksumKindOf(std::uint8_t id) {
  switch (id) {
    case 0:
      return ChecksumKind::kNone;
    case 1:
      return ChecksumKind::kSha256;
    case 2:
      return ChecksumKind::kXxh3;
    default:
      return ChecksumKind::kUnknown;
  }
}

std::size_t ownDigestSize(ChecksumKind kind) {
  switch (kind) {
    case ChecksumKind::kSha256:
      return 32;
    case ChecksumKind::kXxh3:
      return 8;
    case ChecksumKind::kNone:
    case ChecksumKind::kUnknown:
      break;
  }
  return 0;
}

std::string checksumName(const Checksum& checksum) {
  switch (checksum.kind) {
    case ChecksumKind::kNone:
      return "empty";  // "none" with a digest size: no digest of that size matches
    case ChecksumKind::kSha256:
      return "SHA-256";
    case ChecksumKind::kXxh3:
      return "XXH3-64";
    case ChecksumKind::kUnknown:
      break;
  }
  return "checksum " + std::to_string(checksum.id);
}

std::string xxh3Digest(std::string_view data) {
  const XXH64_hash_t value = XXH3_64bits(data.data(), data.size());
  std::string digest(8, '\0');
  // Shifts run from 56 down to 0, so the highest byte comes first whatever the machine's byte
  // order: 0x0102030405060708 gives the bytes 01 to 08.
  for (int i = 0; i < 8; ++i) digest[i] = static_cast<char>((value >> (56 - 8 * i)) & 0xff);
  return digest;
}

platform::Result<bool> digestMatches(const Checksum& checksum, std::string_view data,
                                     std::string_view digest) {
  switch (checksum.kind) {
    case ChecksumKind::kNone:
      return digest.empty();
    case ChecksumKind::kSha256: {
      // A hash that can't be computed is returned as an error, distinct from the false of a
      // mismatch.
      const auto computed = PLATFORM_TRY(platform::sha256(data));
      return digest ==
             std::string_view(reinterpret_cast<const char*>(computed.data()), computed.size());
    }
    case ChecksumKind::kXxh3:
      return digest == xxh3Digest(data);
    case ChecksumKind::kUnknown:
      break;
  }
  return true;
}

}  // namespace eszip
