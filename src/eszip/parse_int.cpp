/*
 * Reads a number from the front of a text by shrinking one view step by step: leading white space,
 * then a sign, then a radix prefix, then digits up to the first character that does not fit the
 * radix.
 */
#include "eszip/parse_int.hpp"

#include <cstddef>

#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace eszip {
namespace {

// WhiteSpace and LineTerminator of ECMAScript, which parseInt skips.
bool isJsSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Counts bytes, not characters: U+FEFF alone adds three. A length of 0 ends the skipping, as does
// the first character that is not white space.
std::size_t skipSpace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = platform::text::validSequenceLength(bytes + pos, text.size() - pos);
    if (length == 0 || !isJsSpace(platform::text::decodeValidSequence(bytes + pos, length))) break;
    pos += length;
  }
  return pos;
}

}  // namespace

std::optional<double> parseInt(std::string_view text) {
  text.remove_prefix(skipSpace(text));
  double sign = 1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') sign = -1;
    text.remove_prefix(1);
  }
  int radix = 10;
  // "-0x1F" gives -31: the sign is already off, the radix becomes 16, and the digits add up as 1 *
  // 16 + 15.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  }
  double value = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    const int digit = platform::text::hexDigitValue(c);
    if (digit < 0 || digit >= radix) break;
    value = value * radix + digit;
    ++digits;
  }
  // The digits are counted because the value cannot tell "0", a number, from "0x" or "-", which
  // hold none.
  if (digits == 0) return std::nullopt;
  return sign * value;
}

}  // namespace eszip
