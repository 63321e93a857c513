#include "client/request_result.hpp"

namespace zolvi::client {

RequestResult perform(const platform::http::Client& client, const platform::http::Request& request,
                      std::string_view sendContext) {
  auto response = client.send(request);
  if (!response) {
    const auto& failure = response.error();
    if (failure.stage == platform::http::Failure::Stage::kRead) {
      return {{}, failure.status, platform::wrapError("failed to read response", failure.error)};
    }
    return {{}, 0, platform::wrapError(sendContext, failure.error)};
  }
  return {std::move(response->body), response->status, std::nullopt};
}

std::string escapeValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '_';
    if (plain) {
      escaped.push_back(c);
    } else {
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0F]);
    }
  }
  return escaped;
}

}  // namespace zolvi::client
