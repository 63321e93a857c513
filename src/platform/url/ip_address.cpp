#include "platform/url/ip_address.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/url/percent.hpp"

namespace platform::url {
namespace {

// Any value above this no IPv4 part can take; larger ones stop growing here.
constexpr std::uint64_t kBeyondIpv4 = std::uint64_t{1} << 32;

std::vector<std::string_view> dotParts(std::string_view domain) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = domain.find('.', start);
    parts.push_back(domain.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part: "0x" first is hexadecimal ("0x" alone is 0), "0" first octal,
// else decimal; an empty part or a digit out of its base is no number.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hexValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kBeyondIpv4) value = kBeyondIpv4;
  }
  return value;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool endsInANumber(std::string_view domain) {
  std::vector<std::string_view> parts = dotParts(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4Number(last).has_value();
}

bool isValidIpv4(std::string_view domain) {
  std::vector<std::string_view> parts = dotParts(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> number = ipv4Number(part);
    if (!number) return false;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last part fills the 5 - n bytes that the others leave.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  return numbers.back() < limit;
}

bool isValidIpv6(std::string_view address) {
  std::array<std::uint32_t, 8> pieces{};
  std::size_t pieceIndex = 0;
  bool compressed = false;
  std::size_t pos = 0;
  auto at = [&](std::size_t i) { return i < address.size() ? address[i] : '\0'; };
  auto atEnd = [&] { return pos >= address.size(); };
  if (at(pos) == ':') {
    if (at(pos + 1) != ':') return false;
    pos += 2;
    ++pieceIndex;
    compressed = true;
  }
  while (!atEnd()) {
    if (pieceIndex == 8) return false;
    if (at(pos) == ':') {
      if (compressed) return false;
      ++pos;
      ++pieceIndex;
      compressed = true;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && !atEnd() && hexValue(at(pos)) >= 0) {
      value = value * 16 + static_cast<std::uint32_t>(hexValue(at(pos)));
      ++pos;
      ++length;
    }
    if (at(pos) == '.' && !atEnd()) {
      // The last 32 bits in dotted decimal: four numbers of at most 255,
      // none with a leading zero.
      if (length == 0) return false;
      pos -= length;
      if (pieceIndex > 6) return false;
      int numbersSeen = 0;
      while (!atEnd()) {
        if (numbersSeen > 0) {
          if (at(pos) != '.' || numbersSeen >= 4) return false;
          ++pos;
        }
        if (!isAsciiDigit(at(pos)) || atEnd()) return false;
        std::optional<std::uint32_t> number;
        while (!atEnd() && isAsciiDigit(at(pos))) {
          const auto digit = static_cast<std::uint32_t>(at(pos) - '0');
          if (number == 0U) return false;
          number = number ? *number * 10 + digit : digit;
          if (*number > 255) return false;
          ++pos;
        }
        pieces[pieceIndex] = pieces[pieceIndex] * 0x100 + *number;
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return false;
      break;
    }
    if (at(pos) == ':' && !atEnd()) {
      ++pos;
      if (atEnd()) return false;
    } else if (!atEnd()) {
      return false;
    }
    pieces[pieceIndex] = value;
    ++pieceIndex;
  }
  return compressed || pieceIndex == 8;
}

}  // namespace platform::url
