#pragma once

// Lexical path handling: no file-system access. Paths of the system use its
// own separator ("\" on Windows, which also reads "/" as one and keeps a
// drive such as "C:" in front); names inside a function always use "/".

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::path {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// The shortest equivalent path: repeated separators, "." elements and inner
// ".." elements are removed, "/.." at the root is "/", and an empty result
// is ".". A trailing separator is dropped. Written with kSeparator.
std::string clean(std::string_view path);

// Joins the non-empty elements with kSeparator and cleans the result; all
// empty gives "".
std::string join(std::initializer_list<std::string_view> elements);

// clean() for a name inside a function: "/" is the only separator, on every
// system.
std::string cleanName(std::string_view name);

}  // namespace platform::path
