/*
 * Builds the JSON answers: the error, message and function shapes are put together as JSON values,
 * and the answers all pass through one serialiser.
 */
#include "instance/api/responses.hpp"

namespace zolvi::instance {

std::string toJsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ApiResponse jsonResponse(int status, const nlohmann::ordered_json& value) {
  return ApiResponse{status, toJsonText(value), {}};
}

ApiResponse errorResponse(int status, std::string_view message) {
  return jsonResponse(status, {{"error", message}});
}

ApiResponse messageResponse(int status, std::string_view message) {
  return jsonResponse(status, {{"message", message}});
}

nlohmann::ordered_json functionJson(const FunctionRecord& function) {
  nlohmann::ordered_json json = {
      {"id", function.id},
      {"slug", function.slug},
      {"name", function.name},
      {"status", function.status},
      {"version", function.version},
      {"created_at", function.createdAt},
      {"updated_at", function.updatedAt},
      {"verify_jwt", function.verifyJwt},
      {"import_map", false},
      {"entrypoint_path", function.entrypointPath},
      {"import_map_path", nullptr},
      {"ezbr_sha256", nullptr},
  };
  // The key is already there as null, so this replaces its value in place and the order of the
  // fields stays the same with or without a path.
  if (function.importMapPath) json["import_map_path"] = *function.importMapPath;
  return json;
}

}  // namespace zolvi::instance
