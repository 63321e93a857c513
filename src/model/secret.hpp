#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::model {

// One secret to create or update.
struct SecretRequest {
  std::string Name;
  std::string Value;
};

// One secret as the list endpoint returns it: `Value` is what the instance
// shows in place of the value (its SHA-256 digest), `UpdatedAt` the time of the
// last change as the instance writes it.
struct SecretResponse {
  std::string Name;
  std::string Value;
  std::string UpdatedAt;
};

// [{"name":"...","value":"..."},...], compact.
std::string toJson(const std::vector<SecretRequest>& secrets);

// Appends `secret` as {"name":"...","value":"...","updated_at":"..."}.
void appendJson(std::string& json, const SecretResponse& secret);

// Reads a JSON array of secrets: "name", "value" and "updated_at" matched by
// key, exactly or else ignoring letter case, a later member for the same field
// winning; other members are skipped; null leaves a field empty, a null
// element is an empty record and null in place of the array an empty list.
// Any other kind of value where a secret, the list or a string belongs, and
// more than platform::json::kMaxListEntries secrets, fail the whole decode.
// Read without a document tree (platform::json::readStringRecords).
platform::Result<std::vector<SecretResponse>> decodeSecretList(std::string_view text);

}  // namespace zolvi::model
