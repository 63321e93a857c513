#pragma once

// SHA-256 from the system's own cryptography: OpenSSL's libcrypto on Linux,
// the CNG primitives (BCrypt) on Windows.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of `data`, or the system's refusal to compute it.
Result<Sha256Digest> sha256(std::string_view data);

}  // namespace platform
