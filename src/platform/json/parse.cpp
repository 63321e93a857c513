#include <exception>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"

namespace platform::json {
std::string libraryMessage(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    // "[json.exception.x] bad" becomes "bad"; with no "] " the message stays whole.
    if (const auto end = what.find("] "); end != std::string_view::npos)
      what.remove_prefix(end + 2);
  }
  return std::string(what);
}

Result<Value> parse(std::string_view text, ParseOptions options) {
  const auto normalized = PLATFORM_TRY(normalizeInput(text, options));
  const std::string_view input = normalized ? std::string_view(*normalized) : text;
  try {
    return Value::parse(input.data(), input.data() + input.size());
  } catch (const std::exception& error) {
    return fail(libraryMessage(error.what()));
  }
}

}  // namespace platform::json
