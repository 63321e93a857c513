/*
 * Takes a request target apart: pathOf cuts at the first '?', pathSegments splits what stands
 * before it and queryValue walks what follows. Both splitters cut the raw text and decode each
 * piece afterwards. An escaped "%2F", "%26" or "%3D" is therefore data and never a separator.
 */
#include "instance/http/request_target.hpp"

#include <algorithm>

#include "platform/text/hex.hpp"

namespace zolvi::instance {

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

namespace {

std::string formDecode(std::string_view text) {
  std::string plain(text);
  // Done before decoding, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
  std::replace(plain.begin(), plain.end(), '+', ' ');
  return percentDecode(plain);
}

}  // namespace

std::optional<std::string> queryValue(std::string_view target, std::string_view name) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (formDecode(pair.substr(0, equals)) == name) {
      // A name without '=' counts as present, with an empty value.
      return equals == std::string_view::npos ? std::string() : formDecode(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::vector<std::string> pathSegments(std::string_view target) {
  std::vector<std::string> segments;
  std::string_view path = pathOf(target);
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto segment = path.substr(0, slash);
    if (!segment.empty()) segments.push_back(percentDecode(segment));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace zolvi::instance
