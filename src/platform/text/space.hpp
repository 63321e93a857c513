#pragma once

// White space as Unicode defines it, for texts that people type or paste: a
// value copied from a web page often ends in a no-break space.

#include <string_view>

namespace platform::text {

// `text` without the leading and trailing white space: tab, line feed,
// vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. A byte-order
// mark is no white space and stays.
std::string_view trimSpace(std::string_view text);

}  // namespace platform::text
