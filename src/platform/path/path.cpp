/*
 * Cleans paths purely as text, with one routine for both system paths and slash-only names; a
 * style value picks the separators and whether drives count. The routine sets aside the drive and
 * leading separators, reduces the remaining elements on a stack, then writes everything back with
 * the style's separator. Joining only concatenates and leaves the tidying to that same routine.
 */
#include "platform/path/path.hpp"

#include <algorithm>
#include <vector>

namespace platform::path {
namespace {

struct Style {
  char separator;
  bool backslashSeparates;  // and drives such as "C:" lead a path
};

#ifdef _WIN32
constexpr Style kSystem{'\\', true};
#else
constexpr Style kSystem{'/', false};
#endif
constexpr Style kNames{'/', false};

bool separates(char c, Style style) { return c == '/' || (style.backslashSeparates && c == '\\'); }

// "C:" in front of a Windows path, kept as it is.
std::string_view drivePrefix(std::string_view path, Style style) {
  if (!style.backslashSeparates || path.size() < 2 || path[1] != ':') return {};
  const char letter = path[0];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return isLetter ? path.substr(0, 2) : std::string_view();
}

std::string cleanAs(std::string_view path, Style style) {
  if (path.empty()) return ".";
  const std::string_view drive = drivePrefix(path, style);
  path.remove_prefix(drive.size());
  const bool rooted = !path.empty() && separates(path.front(), style);
  // "\\server\share": a network path keeps its two leading separators.
  const bool network = style.backslashSeparates && drive.empty() && path.size() >= 2 &&
                       separates(path[0], style) && separates(path[1], style);
  // A stack of views into the caller's text: "a//b/../c/" pushes a and b, drops b at "..", pushes
  // c and comes out as "a/c".
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !separates(path[end], style)) ++end;
    const std::string_view element = path.substr(start, end - start);
    // After the last element end equals path.size(), so start becomes one more than the size and
    // the loop stops.
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A kept ".." cannot be cancelled by another, so "../.." stays as it is, while "/.." loses
      // the element because nothing lies above a root.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string result(drive);
  if (rooted) result += style.separator;
  if (network) result += style.separator;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += style.separator;
    result += kept[i];
  }
  return result.empty() ? "." : result;
}

}  // namespace

std::string clean(std::string_view path) { return cleanAs(path, kSystem); }

std::string cleanName(std::string_view name) { return cleanAs(name, kNames); }

std::string join(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (const auto element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += kSeparator;
    joined += element;
  }
  return joined.empty() ? joined : clean(joined);
}

}  // namespace platform::path
