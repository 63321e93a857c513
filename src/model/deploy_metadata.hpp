#pragma once

#include <string>

namespace zolvi::model {

// Deploy settings sent as JSON with every deploy.
struct DeployMetadata {
  std::string EntrypointPath;
  std::string Name;
  bool VerifyJWT = true;
};

// {"entrypoint_path":"...","name":"...","verify_jwt":true}, compact.
std::string toJson(const DeployMetadata& metadata);

}  // namespace zolvi::model
