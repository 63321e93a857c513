#include "client/management.hpp"

namespace zolvi::client {

ManagementClient NewManagementClient(const platform::http::Transport& http, std::string accessToken,
                                     std::string url) {
  return ManagementClient{std::move(accessToken), std::move(url), http};
}

platform::Result<Response> ManagementClient::Get() const {
  auto request = PLATFORM_TRY(newRequest("GET", URL, "failed to create request"));
  // No Accept-Encoding of our own: the HTTP layer then offers gzip and undoes it.
  request.setHeader("Authorization", "Bearer " + AccessToken);
  request.setHeader("Content-Type", "application/json");
  return perform(HTTPClient, request, "request failed");
}

}  // namespace zolvi::client
