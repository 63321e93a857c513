#pragma once

// The path of a URL as the WHATWG URL standard parses it: what a browser's
// `new URL(text).pathname` answers.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// The serialized path of `input` parsed as an absolute URL with no base
// (percent-encoded as the standard encodes it, "/" first for a hierarchical
// path, the opaque path as it stands otherwise), or nothing when the text is
// no absolute URL: no scheme, a host the standard refuses, a port out of range.
std::optional<std::string> urlPathname(std::string_view input);

}  // namespace platform::url
