#pragma once

// Lexical path handling with "/" as separator: no file-system access.

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::path {

// The shortest equivalent path: repeated separators, "." elements and inner
// ".." elements are removed, "/.." at the root is "/", and an empty result
// is ".". A trailing separator is dropped.
std::string clean(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; all empty
// gives "".
std::string join(std::initializer_list<std::string_view> elements);

}  // namespace platform::path
