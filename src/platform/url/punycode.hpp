#pragma once

// Punycode (RFC 3492), for the "xn--" labels of a host.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// The code points that `encoded` (a label without its "xn--") stands for,
// or nothing when it is no valid Punycode.
std::optional<std::u32string> punycodeDecode(std::string_view encoded);

// The Punycode of the code points `label` (without "xn--").
std::string punycodeEncode(std::u32string_view label);

}  // namespace platform::url
