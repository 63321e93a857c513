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

// The database and the folder change together: the folder is written inside
// the deploy's transaction, whose failure leaves both as they were. A crash in
// between leaves the folder as it was, and the start brings it in line.
ApiResponse Api::deployToFolder(const DeployRequest& deploy) {
  if (const auto refusal = slugRefusal(deploy.slug); !refusal.empty()) {
    return errorResponse(400, refusal);
  }
  FunctionLayout layout;
  if (auto laid = layOutFunction(deploy.entrypointPath, uploadedNames(deploy.files), layout);
      !laid) {
    return errorResponse(400, laid.error().message);
  }
  Publication publication;
  bool folderFailed = false;
  bool wroteNewFolder = false;
  auto outcome = store_.deploy(deploy, [&](bool managed) {
    auto published = publishFunction(*target_.folder, deploy.slug, layout, managed, publication);
    folderFailed = !published;
    wroteNewFolder = published && !managed;
    return published;
  });
  // The store rolled back after a new function's folder went in: without its
  // record the folder would count as placed by hand, and every later deploy of
  // the slug would be refused. A redeploy's folder is put back at the next start.
  if (!outcome && wroteNewFolder) {
    if (auto removed = target_.folder->remove(deploy.slug); !removed) {
      log_.note("functions folder: " + deploy.slug +
                " could not be taken back after a failed deploy: " + removed.error().message);
    }
  }
  if (publication.unmanaged) {
    return errorResponse(409, "the functions folder already has a \"" + deploy.slug +
                                  "\" that zolvi-instance did not write; it is left as it is");
  }
  if (folderFailed) return targetFailure(outcome.error(), "the functions folder");
  if (!outcome) return storageFailure(outcome.error());
  if (!publication.sharedChanged.empty()) {
    log_.note(sharedChangeNote(deploy.slug, publication.sharedChanged));
  }
  return jsonResponse(outcome->created ? 201 : 200, functionJson(outcome->function));
}

ApiResponse Api::deleteFunction(const std::string& slug) {
  bool folderFailed = false;
  Store::FolderStep removeFolder;
  if (target_.folder) {
    // Only a folder the instance wrote goes with the function.
    removeFolder = [&](bool managed) -> platform::Result<void> {
      if (!managed) return {};
      auto removed = target_.folder->remove(slug);
      folderFailed = !removed;
      return removed;
    };
  }
  auto deleted = store_.deleteFunction(slug, removeFolder);
  if (folderFailed) return targetFailure(deleted.error(), "the functions folder");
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
