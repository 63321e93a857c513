#include "platform/url/domain.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/idna.hpp"
#include "platform/url/punycode.hpp"

namespace platform::url {
namespace {

// The longest label that the systems' IDNA encodes; an "xn--" label longer
// than this could never be checked against it.
constexpr std::size_t kLongestSystemLabel = 63;

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool isForbiddenDomainCodePoint(char c) {
  const auto byte = static_cast<unsigned char>(c);
  constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  return byte <= 0x1F || byte == 0x7F || kForbidden.find(c) != std::string_view::npos;
}

// The labels of a domain, split where UTS #46 maps a code point to ".":
// the full stop, and the ideographic, fullwidth and halfwidth ones.
std::vector<std::string_view> labels(std::string_view domain) {
  constexpr std::string_view kOtherStops[] = {"\u3002", "\uFF0E", "\uFF61"};
  std::vector<std::string_view> found;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < domain.size();) {
    std::size_t stopLength = domain[pos] == '.' ? 1 : 0;
    for (const std::string_view stop : kOtherStops) {
      if (domain.substr(pos).starts_with(stop)) stopLength = stop.size();
    }
    if (stopLength == 0) {
      ++pos;
      continue;
    }
    found.push_back(domain.substr(start, pos - start));
    pos += stopLength;
    start = pos;
  }
  found.push_back(domain.substr(start));
  return found;
}

std::string utf8Of(std::u32string_view codePoints) {
  std::string out;
  for (const char32_t cp : codePoints) text::appendUtf8(out, cp);
  return out;
}

// An "xn--" label (lower case) stands for a label that holds non-ASCII code
// points, all of them valid as they are: the system's IDNA must give back the
// very same label for it.
bool isValidAceLabel(std::string_view label) {
  if (label.size() > kLongestSystemLabel) return false;
  const std::optional<std::u32string> decoded = punycodeDecode(label.substr(4));
  if (!decoded || isAscii(utf8Of(*decoded))) return false;
  return labelToAscii(utf8Of(*decoded)) == label;
}

std::optional<std::string> asciiLabel(std::string_view label) {
  if (!isAscii(label)) return labelToAscii(label);
  std::string lower = text::toLower(label);
  if (lower.starts_with("xn--") && !isValidAceLabel(lower)) return std::nullopt;
  return lower;
}

}  // namespace

std::optional<std::string> domainToAscii(std::string_view domain) {
  if (!text::isValidUtf8(domain)) return std::nullopt;
  std::string result;
  bool first = true;
  for (const std::string_view label : labels(domain)) {
    const std::optional<std::string> ascii = asciiLabel(label);
    if (!ascii) return std::nullopt;
    if (!first) result += '.';
    result += *ascii;
    first = false;
  }
  if (result.empty()) return std::nullopt;
  for (const char c : result) {
    if (isForbiddenDomainCodePoint(c)) return std::nullopt;
  }
  return result;
}

}  // namespace platform::url
