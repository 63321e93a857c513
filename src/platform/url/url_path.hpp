#pragma once

// The path of a URL as the WHATWG URL standard parses it: what JavaScript's
// `new URL(text).pathname` answers under Deno 2, whose parser this follows
// where it keeps older rules of the standard (file URLs' leading empty
// segments and drive letters, the path's percent-encode set). Hosts with
// non-ASCII labels are judged by the system's IDNA (url/idna.hpp), which
// refuses a few that the standard accepts, emoji among them.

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
