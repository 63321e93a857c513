#pragma once

// SHA-256 through OpenSSL: secret values are kept only as their digest, and API
// keys are compared through their digests so the comparison takes the same
// time whatever the key's length.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolvi::instance {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);

// The digest as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view data);

// True when both texts are equal; the time taken does not depend on where
// they differ or on their lengths.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace zolvi::instance
