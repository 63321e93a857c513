/*
 * Splits a request target into its path and decoded segments, dropping the query first.
 */
#include "instance/request_target.hpp"

#include "platform/text/hex.hpp"

namespace zolvi::instance {

std::string percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape without two hex digits after it is kept as it stands: "%4" stays "%4".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = platform::text::hexDigitValue(text[i + 1]);
      const int low = platform::text::hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

// Without a '?', find gives npos and the whole target remains; the view points into the caller's
// text.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::vector<std::string> pathSegments(std::string_view target) {
  std::vector<std::string> segments;
  std::string_view path = pathOf(target);
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto segment = path.substr(0, slash);
    // Decoded only after the split, so "/a%2Fb//c?x" gives "a/b" and "c".
    if (!segment.empty()) segments.push_back(percentDecode(segment));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace zolvi::instance
