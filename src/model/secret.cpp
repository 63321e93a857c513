#include "model/secret.hpp"

#include <fmt/format.h>

#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

using Json = platform::json::Value;

// The string member that fills the field named `key`: the member of exactly
// that name, otherwise the first whose name differs only in letter case.
platform::Result<void> readStringField(const Json& object, std::string_view key, std::string& out) {
  const auto& members = object.get_ref<const Json::object_t&>();
  const auto* found = platform::json::matchMemberName(
      members, key, [](const auto& entry) -> const std::string& { return entry.first; });
  const Json* member = found == nullptr ? nullptr : &found->second;
  if (member == nullptr || member->is_null()) return {};
  if (!member->is_string()) {
    return platform::fail(fmt::format("cannot read {} into field {} of type string",
                                      platform::json::describeValue(*member), key));
  }
  out = member->get_ref<const std::string&>();
  return {};
}

platform::Result<SecretResponse> decodeSecret(const Json& item) {
  SecretResponse secret;
  if (item.is_null()) return secret;
  if (!item.is_object())
    return platform::fail(
        fmt::format("cannot read {} into a secret", platform::json::describeValue(item)));
  for (const auto& [key, field] :
       {std::pair{"name", &secret.Name}, std::pair{"value", &secret.Value},
        std::pair{"updated_at", &secret.UpdatedAt}}) {
    if (auto read = readStringField(item, key, *field); !read) {
      return std::unexpected(read.error());
    }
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
  auto parsed = platform::json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  std::vector<SecretResponse> secrets;
  if (parsed->is_null()) return secrets;
  if (!parsed->is_array()) {
    return platform::fail(fmt::format("cannot read {} into a list of secrets",
                                      platform::json::describeValue(*parsed)));
  }
  secrets.reserve(parsed->size());
  for (const auto& item : *parsed) {
    auto secret = decodeSecret(item);
    if (!secret) return std::unexpected(secret.error());
    secrets.push_back(std::move(*secret));
  }
  return secrets;
}

}  // namespace zolvi::model
