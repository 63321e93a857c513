#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace zolvi::model {

// The name under which an extracted file was deployed. A name that begins
// with "/" is the path of a file URL, percent-encoded ("my%20file.ts"): each
// of its segments is decoded ("my file.ts"), and one that would decode to a
// "/", a "\", a control character or bytes that are not UTF-8 is refused,
// since the file cannot have had that name. A "%" without two hex digits
// after it stays as it is, as URLs keep it. Other names are taken as they
// are. A name holding a control character (U+0000-U+001F, U+007F) is refused
// either way: no file system could store a NUL, and a line break or escape
// in a name would forge or rewrite the lines that show it.
platform::Result<std::string> decodedFileName(std::string_view name);

// How many of the ".." of a file URL's path lead above its root, once "." and
// empty segments are dropped and every other ".." takes away the segment
// before it (dot segments also written as "%2e", as URL parsers read them):
// 1 for "/../_shared/x.ts", 0 for "/_shared/x.ts" and "/a/../x.ts". A URL
// parser drops them; the instance's bundles keep them for shared code.
std::size_t stepsAboveRoot(std::string_view path);

}  // namespace zolvi::model
