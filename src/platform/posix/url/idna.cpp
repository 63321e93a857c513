#include "platform/url/idna.hpp"

#include <idn2.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

std::optional<std::string> labelToAscii(std::string_view label) {
  const std::string text(label);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  char* output = nullptr;
  // Non-transitional UTS #46 mapping; STD3 rules are off unless asked for.
  if (idn2_to_ascii_8z(text.c_str(), &output, IDN2_NONTRANSITIONAL) != IDN2_OK) return std::nullopt;
  std::string ascii(output);
  idn2_free(output);
  return ascii;
}

}  // namespace platform::url
