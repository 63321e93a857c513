#pragma once

// JavaScript's parseInt(text) without a radix: leading white space (the
// language's, U+FEFF included), an optional sign, then decimal digits, or
// hexadecimal ones after "0x"/"0X", up to the first other character.

#include <optional>
#include <string_view>

namespace eszip {

// The number, or nothing where parseInt gives NaN. Digits beyond a double's
// range give an infinity, as in JavaScript.
std::optional<double> parseInt(std::string_view text);

}  // namespace eszip
