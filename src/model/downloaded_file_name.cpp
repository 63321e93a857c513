/*
 * Works on the paths of file URLs segment by segment: one function turns such a path into a file
 * name, the other counts how far its ".." climb above the root. Each splits at "/" before looking
 * at percent escapes, so an escaped slash never separates segments.
 */
#include "model/downloaded_file_name.hpp"

#include <algorithm>
#include <optional>

#include "platform/text/ascii.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace zolvi::model {
namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as control
// characters.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The control character that `text` holds, worded, or nothing. A NUL cannot
// be stored by any file system; the others would break or rewrite the lines
// that show the name.
std::optional<std::string> controlIn(std::string_view text) {
  const auto* const found = std::find_if(text.begin(), text.end(), isControl);
  if (found == text.end()) return std::nullopt;
  if (*found == '\0') return "a NUL character";
  const auto byte = static_cast<unsigned char>(*found);
  return std::string("a control character (U+00") + platform::text::upperHexDigit(byte >> 4) +
         platform::text::upperHexDigit(byte) + ")";
}

// What makes a decoded segment impossible as part of a file name, or nothing.
std::optional<std::string> flawOf(std::string_view decoded) {
  // The segment was split at "/" before decoding, so a slash found here came from an escape:
  // "a%2Fb" is refused.
  if (decoded.find('/') != std::string_view::npos) return "a \"/\"";
  if (decoded.find('\\') != std::string_view::npos) return R"(a "\")";
  if (auto control = controlIn(decoded)) return control;
  if (!platform::text::isValidUtf8(decoded)) return "bytes that are not UTF-8";
  return std::nullopt;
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

// For "/a/../../x.ts", "a" raises the depth to 1, the first ".." takes it back to 0 and the second
// finds nothing to remove, so the result is 1.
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
    // The last segment has no slash after it; the bound keeps the prefix within the path.
    path.remove_prefix(std::min(slash + 1, path.size()));
  }
  return above;
}

platform::Result<std::string> decodedFileName(std::string_view name) {
  // This covers control characters written raw, in either kind of name; those written as escapes
  // appear only after decoding and are caught by flawOf.
  if (const auto control = controlIn(name)) return platform::fail("the name holds " + *control);
  if (!name.starts_with('/')) return std::string(name);
  std::string result;
  result.reserve(name.size());
  std::size_t start = 0;
  // With "<=", a name ending in "/" still yields its empty last segment; the next start is then
  // size + 1, which ends the loop.
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view segment = name.substr(start, slash - start);
    std::string decoded = platform::text::percentDecode(segment);
    if (const auto flaw = flawOf(decoded)) {
      return platform::fail("its part \"" + std::string(segment) + "\" decodes to " + *flaw);
    }
    result += decoded;
    if (slash < name.size()) result += '/';
    start = slash + 1;
  }
  return result;
}

}  // namespace zolvi::model
