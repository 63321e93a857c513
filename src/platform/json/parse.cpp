#include <exception>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

// nlohmann's messages open with "[json.exception.parse_error.101] "; what
// follows reads well after a context such as "failed to parse response: ".
std::string withoutLibraryPrefix(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return std::string(message);
}

}  // namespace

Result<Value> parse(std::string_view text, ParseOptions options) {
  auto normalized = normalizeInput(text, options);
  if (!normalized) return std::unexpected(normalized.error());
  const std::string_view input = *normalized ? std::string_view(**normalized) : text;
  try {
    return Value::parse(input.data(), input.data() + input.size());
  } catch (const std::exception& error) {
    return fail(withoutLibraryPrefix(error.what()));
  }
}

}  // namespace platform::json
