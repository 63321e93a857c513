#pragma once

// The token syntax of HTTP methods and header names, and the optional white
// space (blanks and tabs) around header values and list elements.

#include <algorithm>
#include <string_view>

namespace platform::http::detail {

// A token as HTTP defines it for methods and header names.
inline bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// `text` without the blanks and tabs around it.
inline std::string_view trimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace platform::http::detail
