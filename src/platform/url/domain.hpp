#pragma once

// "Domain to ASCII" of the WHATWG URL standard: UTS #46 processing without
// its strict rules (no hyphen or STD3 checks, no length limits), then the
// refusal of code points no domain may hold.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// The ASCII form of a percent-decoded host, or nothing where the standard
// fails: text that is no UTF-8, a label the system's IDNA refuses, an "xn--"
// label that is no valid Punycode of a valid label, an empty result, or a
// forbidden domain code point (controls, blank, "%", "/", ":", "@", ...).
std::optional<std::string> domainToAscii(std::string_view domain);

}  // namespace platform::url
