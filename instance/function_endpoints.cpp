// The functions endpoints: list, deploy, delete and the bundle download.

#include "instance/api.hpp"

namespace zolvi::instance {

ApiResponse Api::listFunctions() {
  auto functions = store_.listFunctions();
  if (!functions) return storageFailure(functions.error());
  // Starting from an explicit array makes an empty store answer [] instead of null.
  auto array = nlohmann::ordered_json::array();
  for (const auto& function : *functions) array.push_back(functionJson(function));
  return jsonResponse(200, array);
}

ApiResponse Api::deployFunction(const ApiRequest& request) {
  if (!request.multipart) return errorResponse(400, "expected a multipart/form-data body");
  if (request.malformedForm) return errorResponse(400, "the multipart form is malformed");
  auto deploy = readDeployForm(request.slug, request.parts);
  if (!deploy) return errorResponse(400, deploy.error().message);
  auto outcome = store_.deploy(*deploy);
  if (!outcome) return storageFailure(outcome.error());
  return jsonResponse(outcome->created ? 201 : 200, functionJson(outcome->function));
}

ApiResponse Api::deleteFunction(const std::string& slug) {
  auto deleted = store_.deleteFunction(slug);
  if (!deleted) return storageFailure(deleted.error());
  // Two layers: a failed result is a storage error, while a successful false means that there was
  // no such function.
  if (!*deleted) return errorResponse(404, "function \"" + slug + "\" not found");
  return messageResponse(200, "function \"" + slug + "\" deleted");
}

// Bundles are not built yet: a known function answers 501 so that a client
// can tell "not supported" from "no such function".
ApiResponse Api::functionBody(const std::string& slug) {
  auto function = store_.findFunction(slug);
  if (!function) return storageFailure(function.error());
  if (!*function) return errorResponse(404, "function \"" + slug + "\" not found");
  return errorResponse(501, "this instance does not serve function bundles yet");
}

}  // namespace zolvi::instance
