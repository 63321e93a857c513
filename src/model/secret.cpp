#include "model/secret.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

using Json = platform::json::Value;

platform::Result<SecretResponse> decodeSecret(const Json& item) {
  SecretResponse secret;
  if (item.is_null()) return secret;
  if (!item.is_object())
    return platform::fail(
        fmt::format("cannot read {} into a secret", platform::json::describeValue(item)));
  for (const auto& [key, field] :
       {std::pair{"name", &secret.Name}, std::pair{"value", &secret.Value},
        std::pair{"updated_at", &secret.UpdatedAt}}) {
    auto read = platform::json::readStringMember(item, key);
    if (!read) return std::unexpected(read.error());
    *field = std::move(*read);
  }
  return secret;
}

}  // namespace

std::string toJson(const std::vector<SecretRequest>& secrets) {
  std::string json = "[";
  for (const auto& secret : secrets) {
    if (json.size() > 1) json += ',';
    json += "{\"name\":";
    platform::json::appendQuoted(json, secret.Name);
    json += ",\"value\":";
    platform::json::appendQuoted(json, secret.Value);
    json += '}';
  }
  json += ']';
  return json;
}

platform::Result<std::vector<SecretResponse>> decodeSecretList(std::string_view text) {
  return platform::json::readList(text, "secrets", decodeSecret);
}

}  // namespace zolvi::model
