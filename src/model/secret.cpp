/*
 * Turns secrets into JSON and back: requests become one compact array, a listed secret is appended
 * as an object, and a list is read through a table pairing keys with fields.
 */
#include "model/secret.hpp"

#include <array>

#include "platform/json/json.hpp"
#include "platform/json/record_list.hpp"

namespace zolvi::model {
namespace {

constexpr std::array<platform::json::StringField<SecretResponse>, 3> kFields{{
    {"name", &SecretResponse::Name},
    {"value", &SecretResponse::Value},
    {"updated_at", &SecretResponse::UpdatedAt},
}};

}  // namespace

std::string toJson(const std::vector<SecretRequest>& secrets) {
  std::string json = "[";
  for (const auto& secret : secrets) {
    // Before the first secret the text is just the bracket, size 1, so no comma is written; any
    // later secret finds a larger size and gets one. No secrets give [].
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

void appendJson(std::string& json, const SecretResponse& secret) {
  json += "{\"name\":";
  platform::json::appendQuoted(json, secret.Name);
  json += ",\"value\":";
  platform::json::appendQuoted(json, secret.Value);
  json += ",\"updated_at\":";
  platform::json::appendQuoted(json, secret.UpdatedAt);
  json += '}';
}

platform::Result<std::vector<SecretResponse>> decodeSecretList(std::string_view text) {
  return platform::json::readStringRecords<SecretResponse>(
      text, kFields, {.list = "a list of secrets", .element = "a secret"});
}

}  // namespace zolvi::model
