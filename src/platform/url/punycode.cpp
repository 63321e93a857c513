/*
 * Converts between code points and Punycode, the ASCII form that follows a label's "xn--", a
 * prefix callers strip or add themselves. ASCII characters are copied first; each other code point
 * becomes a number saying how far to advance through code points and insertion positions. Encoder
 * and decoder must change n, the distance and the bias in step, or later digits would be read
 * against the wrong thresholds.
 */
#include "platform/url/punycode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::url {
namespace {

constexpr std::uint64_t kBase = 36;
constexpr std::uint64_t kTMin = 1;
constexpr std::uint64_t kTMax = 26;
constexpr std::uint64_t kSkew = 38;
constexpr std::uint64_t kDamp = 700;
constexpr std::uint64_t kInitialBias = 72;
constexpr std::uint64_t kInitialN = 0x80;
constexpr std::uint64_t kMaxCodePoint = 0x10FFFF;

std::optional<std::uint32_t> digitValue(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return std::nullopt;
}

// Sets the bias from the size of the last distance, so that the next number, likely of similar
// size, takes few digits. The first distance is usually far larger and is damped more.
std::uint64_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (((kBase - kTMin + 1) * delta) / (delta + kSkew));
}

char digitChar(std::uint64_t digit) {
  return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26));
}

std::uint64_t threshold(std::uint64_t k, std::uint64_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

// One variable-length number of the encoding, read from `pos` on; nothing
// when the text ends inside it or it exceeds `limit`.
std::optional<std::uint64_t> readNumber(std::string_view encoded, std::size_t& pos,
                                        std::uint64_t bias, std::uint64_t limit) {
  // With bias 72, "tda" has digits 19, 3 and 0 at weights 1, 35 and 1225: 19 + 105 + 0 = 124. A
  // digit below its threshold ends the number.
  std::uint64_t value = 0;
  std::uint64_t weight = 1;
  for (std::uint64_t k = kBase;; k += kBase) {
    if (pos >= encoded.size()) return std::nullopt;
    const std::optional<std::uint32_t> digit = digitValue(encoded[pos++]);
    if (!digit) return std::nullopt;
    value += *digit * weight;
    if (value > limit) return std::nullopt;
    const std::uint64_t t = threshold(k, bias);
    if (*digit < t) return value;
    weight *= kBase - t;
    // Checking value and weight against the limit at each digit keeps the 64-bit arithmetic from
    // overflowing.
    if (weight > limit) return std::nullopt;
  }
}

void appendNumber(std::string& out, std::uint64_t value, std::uint64_t bias) {
  for (std::uint64_t k = kBase;; k += kBase) {
    const std::uint64_t t = threshold(k, bias);
    if (value < t) break;
    out += digitChar(t + (value - t) % (kBase - t));
    value = (value - t) / (kBase - t);
  }
  out += digitChar(value);
}

}  // namespace

std::optional<std::u32string> punycodeDecode(std::string_view encoded) {
  std::u32string output;
  // The basic code points stand before the last "-", as they are.
  const std::size_t delimiter = encoded.rfind('-');
  std::size_t pos = 0;
  if (delimiter != std::string_view::npos) {
    for (const char c : encoded.substr(0, delimiter)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      output += static_cast<char32_t>(c);
    }
    pos = delimiter + 1;
  }
  std::uint64_t n = kInitialN;
  std::uint64_t bias = kInitialBias;
  std::uint64_t i = 0;
  // Past this no step can land on a code point: the output never grows
  // longer than the text.
  const std::uint64_t limit = (kMaxCodePoint + 1) * (encoded.size() + 1);
  while (pos < encoded.size()) {
    const std::optional<std::uint64_t> step = readNumber(encoded, pos, bias, limit);
    if (!step || i + *step > limit) return std::nullopt;
    // True once only, as i is at least 1 after an insertion.
    const bool first = i == 0;
    i += *step;
    const std::uint64_t points = output.size() + 1;
    bias = adapt(*step, points, first);
    // i runs over all insertion positions, and each full round raises n by one. For "bcher-kva"
    // the step is 745 with 6 positions: n becomes 0x80 + 124 = 0xFC and i becomes 1, giving
    // "bücher".
    const std::uint64_t next = n + i / points;
    if (next > kMaxCodePoint || (next >= 0xD800 && next <= 0xDFFF)) return std::nullopt;
    n = next;
    i %= points;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

std::string punycodeEncode(std::u32string_view label) {
  std::string output;
  for (const char32_t cp : label) {
    if (cp < kInitialN) output += static_cast<char>(cp);
  }
  const std::size_t basic = output.size();
  if (basic > 0) output += '-';
  std::uint64_t n = kInitialN;
  std::uint64_t delta = 0;
  std::uint64_t bias = kInitialBias;
  for (std::size_t handled = basic; handled < label.size(); ++delta, ++n) {
    std::uint64_t next = kMaxCodePoint + 1;
    for (const char32_t cp : label) {
      if (cp >= n && cp < next) next = cp;
    }
    // Skipping a code point costs one step for each position, which is one more than the
    // characters already placed.
    delta += (next - n) * (handled + 1);
    n = next;
    for (const char32_t cp : label) {
      // Smaller code points are already in the decoder's output, so each one passed moves the
      // insertion position by one.
      if (cp < n) ++delta;
      if (cp != n) continue;
      appendNumber(output, delta, bias);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
  }
  return output;
}

}  // namespace platform::url
