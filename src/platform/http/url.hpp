#pragma once

// URL handling on libcurl's URL parser: validation, resolving a redirect
// target against the URL it came from, and the origin that decides whether
// credentials may travel along.

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::http::detail {

// Succeeds when libcurl's URL parser accepts the text as an absolute URL.
Result<void> validateUrl(const std::string& url);

// The absolute URL that `reference` (absolute or relative, as a Location
// header gives it) names when read against `base`.
Result<std::string> resolveReference(const std::string& base, std::string_view reference);

// Scheme, host and port (the scheme's default when the URL names none), in
// lower case: two URLs of one origin reach the same server.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const std::string& url);

}  // namespace platform::http::detail
