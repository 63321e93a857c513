#pragma once

// SHA-256 for the instance (the platform's): secret values are kept only as
// their digest. And the comparison of API keys, whose time tells nothing of
// the key.

#include <string>
#include <string_view>

#include "platform/sha256.hpp"

namespace zolvi::instance {

using platform::Sha256Digest;

// The digest of `data`. The instance cannot judge a key or keep a secret
// without it, so a system that refuses to compute one ends the process.
Sha256Digest sha256(std::string_view data);

// The digest as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view data);

// True when both texts are equal; the time taken depends on the presented
// text's length only, not on where they differ or on the expected length.
bool constantTimeEquals(std::string_view presented, std::string_view expected);

}  // namespace zolvi::instance
