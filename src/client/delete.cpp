#include "client/delete.hpp"

namespace zolvi::client {

DeleteClient NewDeleteClient(const platform::http::Transport& http, std::string apiKey,
                             std::string url) {
  return DeleteClient{std::move(apiKey), std::move(url), http};
}

RequestResult DeleteClient::Delete(const std::string& /*slug: already part of URL*/) const {
  auto request = platform::http::Request::create("DELETE", URL);
  if (!request) {
    return {{}, 0, platform::wrapError("failed to create delete request", request.error())};
  }
  request->setHeader("apiKey", APIKey);
  return perform(HTTPClient, *request, "delete request failed");
}

}  // namespace zolvi::client
