#pragma once

// Letter-case rules of HTTP names (header names and schemes compare without
// regard to ASCII case) and the token syntax of methods and header names.

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace platform::http::detail {

using text::asciiLower;
using text::equalsIgnoreCase;
using text::toLower;

// A token as HTTP defines it for methods and header names.
inline bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

}  // namespace platform::http::detail
