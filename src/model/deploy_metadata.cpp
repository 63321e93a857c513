/*
 * Builds the metadata's JSON by hand in a fixed key order; appendQuoted supplies the quotation
 * marks around both strings, so none are written here.
 */
#include "model/deploy_metadata.hpp"

#include "platform/json/json.hpp"

namespace zolvi::model {

std::string toJson(const DeployMetadata& metadata) {
  std::string json = "{\"entrypoint_path\":";
  platform::json::appendQuoted(json, metadata.EntrypointPath);
  json += ",\"name\":";
  platform::json::appendQuoted(json, metadata.Name);
  json += ",\"verify_jwt\":";
  json += metadata.VerifyJWT ? "true" : "false";
  json += '}';
  return json;
}

}  // namespace zolvi::model
