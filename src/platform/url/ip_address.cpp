#include "platform/url/ip_address.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/url/percent.hpp"

namespace platform::url {
namespace {

// Any value above this no IPv4 part can take; larger ones stop growing here.
constexpr std::uint64_t kBeyondIpv4 = std::uint64_t{1} << 32;

// The parts between dots, at most `most` of them: an IPv4 address has few,
// and a domain may have millions.
std::vector<std::string_view> dotParts(std::string_view domain, std::size_t most) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; parts.size() < most;) {
    const std::size_t dot = domain.find('.', start);
    parts.push_back(domain.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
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
  // The last part, or the one before it when the last is empty.
  if (domain.empty()) return false;
  if (domain.ends_with('.')) domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4Number(last).has_value();
}

bool isValidIpv4(std::string_view domain) {
  // Six parts are enough to tell: five are too many even when the last is empty.
  std::vector<std::string_view> parts = dotParts(domain, 6);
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

namespace {

// The IPv6 parser's walk over the text between the brackets. Only the
// verdict matters, so the pieces are counted, not kept.
class Ipv6Reader {
 public:
  explicit Ipv6Reader(std::string_view address) : address_(address) {}

  bool valid() {
    if (peek() == ':') {
      if (peek(1) != ':') return false;
      pos_ += 2;
      ++pieceIndex_;
      compressed_ = true;
    }
    while (!atEnd()) {
      if (pieceIndex_ == 8) return false;
      if (peek() == ':') {
        if (compressed_) return false;
        ++pos_;
        ++pieceIndex_;
        compressed_ = true;
        continue;
      }
      const Step step = readPiece();
      if (step == Step::kRefused) return false;
      if (step == Step::kDottedTail) break;
    }
    return compressed_ || pieceIndex_ == 8;
  }

 private:
  enum class Step { kPiece, kDottedTail, kRefused };

  // Up to four hex digits and the ":" after them, or the dotted tail.
  Step readPiece() {
    std::size_t length = 0;
    while (length < 4 && !atEnd() && hexValue(peek()) >= 0) {
      ++pos_;
      ++length;
    }
    if (!atEnd() && peek() == '.') {
      if (length == 0 || pieceIndex_ > 6) return Step::kRefused;
      pos_ -= length;
      return readIpv4Tail() ? Step::kDottedTail : Step::kRefused;
    }
    if (!atEnd() && peek() == ':') {
      ++pos_;
      if (atEnd()) return Step::kRefused;
    } else if (!atEnd()) {
      return Step::kRefused;
    }
    ++pieceIndex_;
    return Step::kPiece;
  }

  bool atEnd() const { return pos_ >= address_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < address_.size() ? address_[pos_ + ahead] : '\0';
  }

  // The last two pieces in dotted decimal: exactly four numbers of at most
  // 255, none with a leading zero, to the end.
  bool readIpv4Tail() {
    int numbersSeen = 0;
    while (!atEnd()) {
      if (numbersSeen > 0) {
        if (peek() != '.' || numbersSeen >= 4) return false;
        ++pos_;
      }
      if (!readIpv4Number()) return false;
      ++numbersSeen;
      if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex_;
    }
    return numbersSeen == 4;
  }

  bool readIpv4Number() {
    if (atEnd() || !isAsciiDigit(peek())) return false;
    std::optional<unsigned> number;
    while (!atEnd() && isAsciiDigit(peek())) {
      const auto digit = static_cast<unsigned>(peek() - '0');
      if (number == 0U) return false;
      number = number.value_or(0) * 10 + digit;
      if (*number > 255) return false;
      ++pos_;
    }
    return true;
  }

  std::string_view address_;
  std::size_t pos_ = 0;
  std::size_t pieceIndex_ = 0;
  bool compressed_ = false;
};

}  // namespace

bool isValidIpv6(std::string_view address) { return Ipv6Reader(address).valid(); }

}  // namespace platform::url
