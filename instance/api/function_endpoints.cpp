// The functions endpoints: list, deploy, delete and the bundle download.

#include <utility>

#include "instance/api/api.hpp"
#include "instance/api/function_bundle.hpp"
#include "instance/http/content_coding.hpp"

namespace zolvi::instance {

ApiResponse Api::listFunctions() {
  auto functions = store_.listFunctions();
  if (!functions) return storageFailure(functions.error());
  auto array = nlohmann::ordered_json::array();
  for (const auto& function : *functions) array.push_back(functionJson(function));
  return jsonResponse(200, array);
}

ApiResponse Api::deployFunction(ApiRequest& request) {
  if (!request.multipart) return errorResponse(400, "expected a multipart/form-data body");
  if (request.malformedForm) return errorResponse(400, "the multipart form is malformed");
  auto deploy = readDeployForm(request.slug, std::move(request.parts));
  if (!deploy) return errorResponse(400, deploy.error().message);
  auto outcome = store_.deploy(*deploy);
  if (!outcome) return storageFailure(outcome.error());
  return jsonResponse(outcome->created ? 201 : 200, functionJson(outcome->function));
}

ApiResponse Api::deleteFunction(const std::string& slug) {
  auto deleted = store_.deleteFunction(slug);
  if (!deleted) return storageFailure(deleted.error());
  if (!*deleted) return errorResponse(404, "function \"" + slug + "\" not found");
  return messageResponse(200, "function \"" + slug + "\" deleted");
}

// The bundle is built from the stored files on every request, compressed as
// the client's Accept-Encoding allows.
ApiResponse Api::functionBody(const std::string& slug, const std::string& acceptEncoding) {
  auto files = store_.functionFiles(slug);
  if (!files) return storageFailure(files.error());
  if (!*files) return errorResponse(404, "function \"" + slug + "\" not found");
  auto bundle = buildFunctionBundle(**files);
  if (!bundle) return bundleFailure(bundle.error());
  const auto coding = chooseCoding(acceptEncoding);
  auto encoded = encodeBody(std::move(*bundle), coding);
  if (!encoded) return bundleFailure(encoded.error());

  ApiResponse response{200, std::move(*encoded), {{"Vary", "Accept-Encoding"}}};
  response.contentType = "application/octet-stream";
  if (coding != ContentCoding::kIdentity) {
    response.headers.emplace_back("Content-Encoding", codingName(coding));
  }
  return response;
}

ApiResponse Api::bundleFailure(const platform::Error& error) {
  log_.problem("failed to build a bundle: " + error.message);
  return errorResponse(500, "the instance could not build the bundle");
}

}  // namespace zolvi::instance
