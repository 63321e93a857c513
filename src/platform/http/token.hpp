#pragma once

// The token syntax of HTTP methods and header names.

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

}  // namespace platform::http::detail
