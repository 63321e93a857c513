/*
 * Normalises paths purely as text: clean splits at slashes, keeps a stack of surviving elements
 * and joins them again, and join hands its concatenation to clean.
 */
#include "platform/path/path.hpp"

#include <algorithm>
#include <vector>

namespace platform::path {

std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // With start equal to the size, the last element is empty and skipped, and start then passes the
  // size, ending the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // "a/../../b" drops a, keeps the second ".." and gives "../b"; "/../b" gives "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string result = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += '/';
    result += kept[i];
  }
  return result.empty() ? "." : result;
}

std::string join(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (const auto element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  // clean would turn an empty string into ".".
  return joined.empty() ? joined : clean(joined);
}

}  // namespace platform::path
