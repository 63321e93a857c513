// The settings file's text: NAME=VALUE lines, comments, blank lines and any
// bytes in between. Every entry is as trimmed as the reader promises, and
// writing the entries back out reads the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "platform/text/space.hpp"

namespace {

using zolvi::config::EnvValues;

bool isTrimmed(std::string_view text) { return platform::text::trimSpace(text) == text; }

std::string written(const EnvValues& values) {
  std::string text;
  for (const auto& [name, value] : values) text.append(name).append("=").append(value).append("\n");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const EnvValues values = zolvi::config::parseEnvText(text);
  for (const auto& [name, value] : values) {
    // A name ends at the first "=" of its line and never starts a comment.
    if (name.find_first_of("=\n") != std::string::npos) __builtin_trap();
    if (name.starts_with('#')) __builtin_trap();
    if (value.find('\n') != std::string::npos) __builtin_trap();
    if (!isTrimmed(name) || !isTrimmed(value)) __builtin_trap();
  }
  if (zolvi::config::parseEnvText(written(values)) != values) __builtin_trap();
  return 0;
}
