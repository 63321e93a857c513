#pragma once

// The IPv4 and IPv6 address parsers of the WHATWG URL standard, as verdicts.

#include <string_view>

namespace platform::url {

// Whether the last dot-separated part of an ASCII domain (one empty last
// part set aside) is a number, which makes the whole domain an IPv4 address
// that must parse as one: "1.2.3.4", "example.0x10", "1.2.3.4.".
bool endsInANumber(std::string_view domain);

// Up to four parts, each decimal, octal ("0" first) or hexadecimal ("0x"
// first); all but the last at most 255, the last filling the bytes left.
bool isValidIpv4(std::string_view domain);

// The text between "[" and "]": eight 16-bit pieces in hex, "::" once for a
// run of zeros, the last two pieces possibly in dotted decimal.
bool isValidIpv6(std::string_view address);

}  // namespace platform::url
