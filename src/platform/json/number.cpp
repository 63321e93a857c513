#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

// The shortest digits that read back as the value, and the position of the
// decimal point relative to them: value = 0.DIGITS * 10^pointPosition.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int pointPosition = 0;
};

ShortestDigits shortestDigits(double value) {
  // Scientific form of to_chars: [-]d[.ddd]e(+|-)dd, shortest round trip.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, result.ptr);
  ShortestDigits out;
  std::size_t pos = 0;
  if (text[pos] == '-') {
    out.negative = true;
    ++pos;
  }
  const std::size_t exponentMark = text.find('e');
  for (; pos < exponentMark; ++pos) {
    if (text[pos] != '.') out.digits += text[pos];
  }
  int exponent = 0;
  const char* exponentStart = text.data() + exponentMark + 1;
  if (*exponentStart == '+') ++exponentStart;
  std::from_chars(exponentStart, text.data() + text.size(), exponent);
  out.pointPosition = exponent + 1;
  return out;
}

// ECMAScript's Number::toString steps for a finite non-zero value.
std::string layOut(const ShortestDigits& shortest) {
  const std::string& digits = shortest.digits;
  const int count = static_cast<int>(digits.size());
  const int point = shortest.pointPosition;
  std::string out = shortest.negative ? "-" : "";
  if (count <= point && point <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else if (0 < point && point <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (-6 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    const int exponent = point - 1;
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  return out;
}

}  // namespace

std::string formatNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // ECMAScript would print "0" for both zeros; the sign of -0 is kept here.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  return layOut(shortestDigits(value));
}

}  // namespace platform::json
