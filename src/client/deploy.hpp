#pragma once

#include <string>
#include <vector>

#include "client/perform.hpp"
#include "model/deploy_metadata.hpp"
#include "model/file_item.hpp"

namespace zolvi::client {

// The body is the concatenation of `pieces`, which are sent one after another.
struct MultipartBody {
  std::vector<platform::Bytes> pieces;
  std::string contentType;  // "multipart/form-data; boundary=..."
};

// POST of one function as a multipart form: the slug, the metadata JSON and
// every file. The files are moved into the body, so memory holds one copy.
struct DeployClient {
  std::string APIKey;
  std::string URL;  // the deploy URL with the escaped slug in its query
  const platform::http::Transport& HTTPClient;

  platform::Result<Response> Deploy(const std::string& slug, const model::DeployMetadata& metadata,
                                    std::vector<model::FileItem> files) const;
  platform::Result<platform::http::Request> buildRequest(MultipartBody body) const;
};

DeployClient NewDeployClient(const platform::http::Transport& http, std::string apiKey,
                             std::string url);

// Builds the whole body in memory with a fresh random boundary; each file's
// content becomes a piece of the body as it is, without a copy.
platform::Result<MultipartBody> buildMultipartBody(const std::string& slug,
                                                   const model::DeployMetadata& metadata,
                                                   std::vector<model::FileItem> files);

}  // namespace zolvi::client
