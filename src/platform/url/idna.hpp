#pragma once

// The system's IDNA: one label holding non-ASCII code points to its ASCII
// ("xn--") form, by UTS #46 non-transitional processing without STD3 rules
// as far as the system allows. libidn2 on Linux, IdnToAscii on Windows: both
// also apply IDNA2008's hyphen, length and code point rules, which refuse
// some labels that the URL standard accepts.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// The ASCII form of the UTF-8 label `label`, or nothing when it is refused.
std::optional<std::string> labelToAscii(std::string_view label);

}  // namespace platform::url
