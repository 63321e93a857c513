#pragma once

// Lexical path handling: no file-system access. Paths of the system use its
// own separator ("\" on Windows, which also reads "/" as one and keeps a
// drive such as "C:" in front); names inside a function always use "/".

#include <filesystem>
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

// std::filesystem's path of UTF-8 text, and UTF-8 text of one of its forms
// (`u8string()`, `generic_u8string()`): its narrow forms do not read or
// write UTF-8 on Windows, so every path crosses to it through these.
inline std::filesystem::path fromUtf8(std::string_view text) {
  return {std::u8string(text.begin(), text.end())};
}
inline std::string utf8(const std::u8string& text) { return {text.begin(), text.end()}; }

}  // namespace platform::path
