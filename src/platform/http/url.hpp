#pragma once

// URL handling on libcurl's URL parser: validation, resolving a redirect
// target against the URL it came from, and the origin that decides whether
// credentials may travel along.

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::http::detail {

// Succeeds when libcurl's URL parser accepts the text as an absolute URL
// (its host in ASCII form, see asciiHost).
Result<void> validateUrl(const std::string& url);

// `url` with a host that holds non-ASCII characters in its ASCII ("xn--")
// form, by the system's IDNA rather than libcurl's, which converts by the
// process's locale and fails under "C". Any other URL comes back unchanged; a
// host that has no ASCII form fails.
Result<std::string> asciiHost(const std::string& url);

// `message` with the ASCII form of the host of `typedUrl` given back as it was
// typed, so that an error names the host the user wrote; unchanged when the
// host is ASCII already.
std::string withTypedHost(std::string message, const std::string& typedUrl);

// Why the client refuses to follow a redirect from `from` to `to`, or
// nothing: a hop from https to http, which would let anyone on the way read
// and change the request, and a hop to another origin while the request's
// body goes along (`withBody`), which would hand the body to a server the
// caller never named.
std::optional<std::string> redirectRefusal(const std::string& from, const std::string& to,
                                           bool withBody);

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
