// The env-file of `secrets set`: NAME=VALUE lines with optional quotes around
// the value, comments, blank lines and any bytes in between. Names are trimmed
// and never reserved, a failure never quotes a value, and writing the secrets
// back out (each value in quotes) reads the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/commands.hpp"
#include "platform/text/space.hpp"

namespace {

using zolvi::model::SecretRequest;

constexpr std::string_view kMalformedStart = "invalid format on line ";
constexpr std::string_view kMalformedEnd = " (expected NAME=VALUE)";
constexpr std::string_view kReservedStart = "cannot set secret '";
constexpr std::string_view kReservedEnd = "': secrets starting with 'SUPABASE_' are reserved";

// The name in a failure lies between fixed texts; a value never shows.
bool isKnownFailure(std::string_view message) {
  if (message.starts_with(kMalformedStart) && message.ends_with(kMalformedEnd)) {
    const std::string_view number = message.substr(
        kMalformedStart.size(), message.size() - kMalformedStart.size() - kMalformedEnd.size());
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
  }
  if (message.starts_with(kReservedStart) && message.ends_with(kReservedEnd)) {
    const std::string_view name = message.substr(
        kReservedStart.size(), message.size() - kReservedStart.size() - kReservedEnd.size());
    return name.starts_with("SUPABASE_") && name.find_first_of("=\n") == std::string_view::npos;
  }
  return false;
}

std::string written(const std::vector<SecretRequest>& secrets) {
  std::string text;
  for (const auto& secret : secrets) {
    text.append(secret.Name).append("=\"").append(secret.Value).append("\"\n");
  }
  return text;
}

bool sameSecrets(const std::vector<SecretRequest>& a, const std::vector<SecretRequest>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].Value != b[i].Value) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto secrets = zolvi::parseSecretsText(text);
  if (!secrets) {
    if (!isKnownFailure(secrets.error().message)) __builtin_trap();
    return 0;
  }
  for (const auto& secret : *secrets) {
    if (secret.Name.starts_with("SUPABASE_") || secret.Name.starts_with('#')) __builtin_trap();
    if (secret.Name.find_first_of("=\n") != std::string::npos) __builtin_trap();
    if (secret.Value.find('\n') != std::string::npos) __builtin_trap();
    if (platform::text::trimSpace(secret.Name) != secret.Name) __builtin_trap();
  }
  const auto again = zolvi::parseSecretsText(written(*secrets));
  if (!again || !sameSecrets(*again, *secrets)) __builtin_trap();
  return 0;
}
