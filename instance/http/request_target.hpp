#pragma once

// Reading the request target as the client sent it: a slug travels
// percent-encoded inside one path segment, so the path is split at "/" first
// and each segment decoded afterwards ("a%2Fb" stays one segment, "a/b").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/hex.hpp"

namespace zolvi::instance {

// "%XX" becomes its byte; a "%" not followed by two hexadecimal digits stays.
using platform::text::percentDecode;

// The decoded segments of the target's path (before any "?"). Empty segments
// are dropped, so a base URL with a trailing "/" ("//api/...") still matches.
std::vector<std::string> pathSegments(std::string_view target);

// The first value of the query parameter `name`, its '+' read as a blank and
// its escapes decoded as a form's are; nullopt when no parameter has the name.
std::optional<std::string> queryValue(std::string_view target, std::string_view name);

// The path of the target without its query, for the access log.
std::string_view pathOf(std::string_view target);

}  // namespace zolvi::instance
