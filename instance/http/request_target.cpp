#include "instance/http/request_target.hpp"

#include "platform/text/hex.hpp"

namespace zolvi::instance {

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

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
