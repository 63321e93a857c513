/*
 * Writes a function record as one compact JSON object at the end of the caller's string. The
 * helper overloads each put a comma before their key, so the object has to be opened with its
 * first member before they run.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "model/function.hpp"
#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

// Only the text goes through quoting; the key is written as it stands and must need no escaping.
void appendMember(std::string& json, std::string_view key, std::string_view text) {
  json.append(",\"").append(key).append("\":");
  platform::json::appendQuoted(json, text);
}

void appendMember(std::string& json, std::string_view key, std::int64_t number) {
  json.append(",\"").append(key).append("\":").append(std::to_string(number));
}

void appendMember(std::string& json, std::string_view key, bool flag) {
  json.append(",\"").append(key).append("\":").append(flag ? "true" : "false");
}

}  // namespace

void appendJson(std::string& json, const Function& function) {
  json += "{\"id\":";
  platform::json::appendQuoted(json, function.ID);
  appendMember(json, "slug", function.Slug);
  appendMember(json, "name", function.Name);
  appendMember(json, "status", function.Status);
  // An int would convert equally well to the number and the flag overload; the braced std::int64_t
  // settles the choice and rejects narrowing.
  appendMember(json, "version", std::int64_t{function.Version});
  appendMember(json, "created_at", function.CreatedAt);
  appendMember(json, "updated_at", function.UpdatedAt);
  appendMember(json, "verify_jwt", function.VerifyJWT);
  appendMember(json, "import_map", function.ImportMap);
  appendMember(json, "entrypoint_path", function.EntrypointPath);
  appendMember(json, "import_map_path", function.ImportMapPath);
  appendMember(json, "ezbr_sha256", function.EzbrSha256);
  json += '}';
}

}  // namespace zolvi::model
