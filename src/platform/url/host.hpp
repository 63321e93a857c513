#pragma once

// The host parser of the WHATWG URL standard, as far as its verdict goes:
// the path of a URL depends on whether its host parses, and of a file URL on
// whether the host is empty, but on no other part of the host's value.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// What the standard's host parser makes of `input` (the text between the
// authority's last "@" and its port or end) for a special scheme (a domain,
// IPv4 or IPv6 address) or another (an opaque host, or IPv6), or nothing
// when it fails. A domain is given in its ASCII form ("localhost" for
// "LocalHost"); an address or opaque host as written, unserialized.
std::optional<std::string> parseHost(std::string_view input, bool special);

}  // namespace platform::url
