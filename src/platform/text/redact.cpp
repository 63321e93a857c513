#include "platform/text/redact.hpp"

#include <algorithm>

#include "platform/text/escape.hpp"
#include "platform/text/hex.hpp"

namespace platform::text {
namespace {

// "\u00XX" is the longest form a JSON string gives one ASCII character.
constexpr std::size_t kLongestCharForm = 6;

// The letter after a backslash that stands for `c` in a JSON string; 0 when
// there is none.
char shortEscapeLetter(char c) {
  if (c == '/' || c == '"' || c == '\\') return c;
  return controlEscapeLetter(static_cast<unsigned char>(c));
}

// Whether `text` starts with "\u00XX" standing for the ASCII character `c`.
bool startsWithUnicodeEscape(std::string_view text, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80 || text.size() < kLongestCharForm || !text.starts_with("\\u00")) return false;
  const int high = hexDigitValue(text[4]);
  const int low = hexDigitValue(text[5]);
  return high >= 0 && low >= 0 && high * 16 + low == byte;
}

// The length of the escaped form of `c` at the start of `text`; 0 when
// there is none.
std::size_t escapedLength(std::string_view text, char c) {
  if (!text.starts_with('\\')) return 0;
  const char letter = shortEscapeLetter(c);
  if (letter != 0 && text.size() >= 2 && text[1] == letter) return 2;
  return startsWithUnicodeEscape(text, c) ? kLongestCharForm : 0;
}

// The length of `needle` spelt at the start of `text`, each character as
// itself or escaped; 0 when it is not there. Only a backslash of the needle
// can be read two ways at one place ("\\" or a backslash standing alone),
// so only there both are tried.
std::size_t spelledLength(std::string_view text, std::string_view needle) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    const char c = needle[i];
    const std::string_view rest = text.substr(position);
    if (c == '\\') {
      const std::string_view after = needle.substr(i + 1);
      for (const std::size_t form : {escapedLength(rest, c), std::size_t{rest.starts_with(c)}}) {
        if (form == 0) continue;
        if (after.empty()) return position + form;
        if (const std::size_t tail = spelledLength(rest.substr(form), after)) {
          return position + form + tail;
        }
      }
      return 0;
    }
    const std::size_t form = rest.starts_with(c) ? 1 : escapedLength(rest, c);
    if (form == 0) return 0;
    position += form;
  }
  return position;
}

}  // namespace

Redactor::Redactor(const std::vector<std::string>& keys, const std::vector<std::string>& urls) {
  for (const std::string& key : keys) {
    if (key.size() >= kMinimumKeyLength) add(key, std::string(kMask));
  }
  for (const std::string& url : urls) {
    const std::string_view password = urlPassword(url);
    if (password.empty()) continue;
    // Between ":" and "@" even a short password cannot be an ordinary word.
    // Built by appending: g++ 12 at -O3 sees a false overlap in ":" + string&&.
    std::string between = ":";
    between.append(password).append("@");
    std::string masked = ":";
    masked.append(kMask).append("@");
    add(std::move(between), std::move(masked));
    if (password.size() >= kMinimumKeyLength) add(std::string(password), std::string(kMask));
  }
  // The longest first, so a secret holding another is hidden whole.
  std::ranges::stable_sort(
      needles_, [](const Needle& a, const Needle& b) { return a.text.size() > b.text.size(); });
}

void Redactor::add(std::string text, std::string replacement) {
  const auto first = static_cast<unsigned char>(text.front());
  firstBytes_[first] = true;
  firstBytes_[static_cast<unsigned char>('\\')] = true;
  longestForm_ = std::max(longestForm_, text.size() * kLongestCharForm);
  needles_.push_back({std::move(text), std::move(replacement)});
}

std::size_t Redactor::matchAt(std::string_view text, const Needle*& matched) const {
  for (const Needle& needle : needles_) {
    if (const std::size_t length = spelledLength(text, needle.text)) {
      matched = &needle;
      return length;
    }
  }
  return 0;
}

std::size_t Redactor::maskInto(std::string_view text, std::size_t end, std::string& shown) const {
  end = std::min(end, text.size());
  std::size_t position = 0;
  while (position < end) {
    // Bytes that cannot begin a secret are copied in one run.
    std::size_t candidate = position;
    while (candidate < end && !firstBytes_[static_cast<unsigned char>(text[candidate])]) {
      ++candidate;
    }
    shown.append(text.substr(position, candidate - position));
    position = candidate;
    if (position >= end) break;
    const Needle* needle = nullptr;
    if (const std::size_t length = matchAt(text.substr(position), needle)) {
      shown += needle->replacement;
      position += length;
    } else {
      shown += text[position++];
    }
  }
  return position;
}

std::string Redactor::operator()(std::string_view text) const {
  std::string shown;
  shown.reserve(text.size());
  maskInto(text, text.size(), shown);
  return shown;
}

std::string_view urlPassword(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::string_view userInfo = authority.substr(0, at);
  const std::size_t colon = userInfo.find(':');
  if (colon == std::string_view::npos) return {};
  return userInfo.substr(colon + 1);
}

std::string maskUrlPassword(std::string_view url) {
  const std::string_view password = urlPassword(url);
  if (password.empty()) return std::string(url);
  const auto start = static_cast<std::size_t>(password.data() - url.data());
  std::string shown(url.substr(0, start));
  shown += Redactor::kMask;
  shown += url.substr(start + password.size());
  return shown;
}

}  // namespace platform::text
