#include "model/downloaded_file_name.hpp"

#include <algorithm>

#include "platform/text/ascii.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace zolvi::model {
namespace {

// What makes a decoded segment impossible as part of a file name, or nothing.
const char* flawOf(std::string_view decoded) {
  if (decoded.find('/') != std::string_view::npos) return "a \"/\"";
  if (decoded.find('\\') != std::string_view::npos) return R"(a "\")";
  if (decoded.find('\0') != std::string_view::npos) return "a NUL character";
  if (!platform::text::isValidUtf8(decoded)) return "bytes that are not UTF-8";
  return nullptr;
}

bool isDotSegment(std::string_view segment) {
  return segment == "." || platform::text::equalsIgnoreCase(segment, "%2e");
}

bool isDoubleDotSegment(std::string_view segment) {
  return segment == ".." || platform::text::equalsIgnoreCase(segment, ".%2e") ||
         platform::text::equalsIgnoreCase(segment, "%2e.") ||
         platform::text::equalsIgnoreCase(segment, "%2e%2e");
}

}  // namespace

std::size_t stepsAboveRoot(std::string_view path) {
  std::size_t above = 0;
  std::size_t depth = 0;
  while (!path.empty()) {
    const std::size_t slash = std::min(path.find('/'), path.size());
    const std::string_view segment = path.substr(0, slash);
    if (isDoubleDotSegment(segment)) {
      if (depth > 0) {
        --depth;
      } else {
        ++above;
      }
    } else if (!segment.empty() && !isDotSegment(segment)) {
      ++depth;
    }
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  return above;
}

platform::Result<std::string> decodedFileName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    return platform::fail("the name holds a NUL character");
  }
  if (!name.starts_with('/')) return std::string(name);
  std::string result;
  result.reserve(name.size());
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view segment = name.substr(start, slash - start);
    std::string decoded = platform::text::percentDecode(segment);
    if (const char* flaw = flawOf(decoded)) {
      return platform::fail("its part \"" + std::string(segment) + "\" decodes to " + flaw);
    }
    result += decoded;
    if (slash < name.size()) result += '/';
    start = slash + 1;
  }
  return result;
}

}  // namespace zolvi::model
