/*
 * Builds each URL by plain string formatting: the base first, then a fixed path, then the caller's
 * values after a pass through escape. The instance builders share one path prefix, while the
 * project builders carry the project reference in the path instead.
 */
#include "client/endpoints.hpp"

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/hex.hpp"

namespace zolvi::client::endpoints {
namespace {

// Begins with a slash and ends without one: each format string adds the slash that follows.
constexpr std::string_view kInstanceApi = "/api/edge-api/v1/projects/default";

}  // namespace

// "my fn/1" becomes "my%20fn%2F1"; dots are escaped too, so ".." becomes "%2E%2E".
std::string escape(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed; a two-byte "é"
    // thus becomes "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (platform::text::isAlphanumeric(byte) || c == '-' || c == '_') {
      escaped.push_back(c);
    } else {
      platform::text::appendPercentEscape(escaped, byte);
    }
  }
  return escaped;
}

std::string functionList(std::string_view baseUrl) {
  return fmt::format("{}{}/functions", baseUrl, kInstanceApi);
}

std::string function(std::string_view baseUrl, std::string_view slug) {
  return fmt::format("{}{}/functions/{}", baseUrl, kInstanceApi, escape(slug));
}

std::string functionDeploy(std::string_view baseUrl, std::string_view slug) {
  return fmt::format("{}{}/functions/deploy?slug={}", baseUrl, kInstanceApi, escape(slug));
}

std::string functionBundle(std::string_view baseUrl, std::string_view slug) {
  return fmt::format("{}{}/functions/{}/body", baseUrl, kInstanceApi, escape(slug));
}

std::string secrets(std::string_view baseUrl) {
  return fmt::format("{}{}/secrets", baseUrl, kInstanceApi);
}

std::string projectFunctionList(std::string_view baseUrl, std::string_view projectRef) {
  return fmt::format("{}/v1/projects/{}/functions", baseUrl, escape(projectRef));
}

std::string projectFunctionBundle(std::string_view baseUrl, std::string_view projectRef,
                                  std::string_view slug) {
  return fmt::format("{}/v1/projects/{}/functions/{}/body", baseUrl, escape(projectRef),
                     escape(slug));
}

}  // namespace zolvi::client::endpoints
