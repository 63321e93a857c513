#pragma once

// The edge-function API: a request as the listener read it is matched to its
// endpoint by path and method and answered in JSON.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instance/api/deploy_form.hpp"
#include "instance/api/deploy_target.hpp"
#include "instance/api/responses.hpp"
#include "instance/http/access_log.hpp"
#include "instance/http/exchange.hpp"
#include "instance/store/store.hpp"

namespace zolvi::instance {

inline constexpr char kApiPrefix[] = "/api/edge-api/v1/projects/default";

class Api {
 public:
  Api(Store& store, AccessLog& log, DeployTarget target = {})
      : store_(store), log_(log), target_(target) {
    if (target_.folder && !target_.projection) {
      ownProjection_ = std::make_unique<FolderProjection>(store_, *target_.folder, log_);
      target_.projection = ownProjection_.get();
    }
  }

  // Every request is answered here once its key has been accepted. Its
  // uploaded files are moved on to the store, never copied.
  ApiResponse handle(ApiRequest request);

 private:
  ApiResponse listFunctions();
  ApiResponse deployFunction(ApiRequest& request);
  ApiResponse deployToFolder(const DeployRequest& deploy);
  ApiResponse deleteFunction(const std::string& slug);
  ApiResponse functionBody(const std::string& slug, const std::string& acceptEncoding);
  ApiResponse listSecrets();
  ApiResponse putSecrets(const std::string& body);
  ApiResponse deleteSecrets(const std::string& body);
  ApiResponse storageFailure(const platform::Error& error);
  ApiResponse bundleFailure(const platform::Error& error);
  ApiResponse targetFailure(const platform::Error& error, const std::string& what);
  ApiResponse folderBehind(const platform::Error& error);

  Store& store_;
  AccessLog& log_;
  DeployTarget target_;
  std::unique_ptr<FolderProjection> ownProjection_;
  std::mutex secretsChanges_;  // the file and the store change in the same order
};

}  // namespace zolvi::instance
