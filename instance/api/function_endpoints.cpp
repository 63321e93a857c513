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
  const auto types = request.head.values("Content-Type");
  if (types.empty() || !isMultipartForm(types.front())) {
    return errorResponse(400, "expected a multipart/form-data body");
  }
  auto parts = readMultipartForm(types.front(), request.body);
  if (!parts) return errorResponse(400, parts.error().message);
  auto deploy = readDeployForm(request.query("slug"), std::move(*parts));
  if (!deploy) return errorResponse(400, deploy.error().message);
  if (target_.folder) return deployToFolder(*deploy);
  auto outcome = store_.deploy(*deploy);
  if (!outcome) return storageFailure(outcome.error());
  return jsonResponse(outcome->created ? 201 : 200, functionJson(outcome->function));
}

// The store first, then the folder, which the projection writes from it: a
// crash or a failed step in between leaves the folder behind for a while,
// and the next pass brings it in line.
ApiResponse Api::deployToFolder(const DeployRequest& deploy) {
  if (const auto refusal = slugRefusal(deploy.slug); !refusal.empty()) {
    return errorResponse(400, refusal);
  }
  FunctionLayout layout;
  if (auto laid = layOutFunction(deploy.entrypointPath, uploadedNames(deploy.files), layout);
      !laid) {
    return errorResponse(400, laid.error().message);
  }
  if (const auto refusal = target_.folder->pathRefusal(deploy.slug, layout); !refusal.empty()) {
    return errorResponse(400, refusal);
  }
  auto change = target_.projection->deploy(deploy, layout);
  if (!change.sharedChanged.empty()) log_.note(sharedChangeNote(deploy.slug, change.sharedChanged));
  using Outcome = FolderChange::Outcome;
  switch (change.outcome) {
    case Outcome::kUnmanaged:
      return errorResponse(409, "the functions folder already has a \"" + deploy.slug +
                                    "\" that zolvi-instance did not write; it is left as it is");
    case Outcome::kUnwritable:
      return targetFailure(change.error, "the functions folder");
    case Outcome::kStorageFailed:
      return storageFailure(change.error);
    case Outcome::kProjectionFailed:
      return folderBehind(change.error);
    case Outcome::kNotFound:
    case Outcome::kDone:
      break;
  }
  return jsonResponse(change.deployed->created ? 201 : 200,
                      functionJson(change.deployed->function));
}

ApiResponse Api::deleteFunction(const std::string& slug) {
  if (!target_.projection) {
    auto deleted = store_.deleteFunction(slug);
    if (!deleted) return storageFailure(deleted.error());
    if (!*deleted) return errorResponse(404, "function \"" + slug + "\" not found");
    return messageResponse(200, "function \"" + slug + "\" deleted");
  }
  auto change = target_.projection->remove(slug);
  using Outcome = FolderChange::Outcome;
  switch (change.outcome) {
    case Outcome::kStorageFailed:
      return storageFailure(change.error);
    case Outcome::kProjectionFailed:
      return folderBehind(change.error);
    case Outcome::kNotFound:
      return errorResponse(404, "function \"" + slug + "\" not found");
    case Outcome::kUnmanaged:
    case Outcome::kUnwritable:
    case Outcome::kDone:
      break;
  }
  return messageResponse(200, "function \"" + slug + "\" deleted");
}

// The bundle is built from the stored files on every request, as it is
// sent: identity answers read the files from the store piece by piece while
// the client takes them; compressed ones are encoded piece by piece and held
// encoded, since their length goes in front of them.
ApiResponse Api::functionBody(const std::string& slug, const std::string& acceptEncoding) {
  auto files = store_.openFunctionFiles(slug);
  if (!files) return storageFailure(files.error());
  if (!*files) return errorResponse(404, "function \"" + slug + "\" not found");
  auto bundle = streamFunctionBundle(std::move(**files));
  if (!bundle) return bundleFailure(bundle.error());
  const auto coding = chooseCoding(acceptEncoding);
  auto encoded = encodeSource(std::move(*bundle), coding);
  if (!encoded) return bundleFailure(encoded.error());

  ApiResponse response;
  response.headers.emplace_back("Vary", "Accept-Encoding");
  response.contentType = "application/octet-stream";
  response.source = std::move(*encoded);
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
