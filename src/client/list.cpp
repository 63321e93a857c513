#include "client/list.hpp"

namespace zolvi::client {

ListClient NewListClient(const platform::http::Transport& http, std::string apiKey,
                         std::string url) {
  return ListClient{std::move(apiKey), std::move(url), http};
}

platform::Result<Response> ListClient::List() const {
  auto request = PLATFORM_TRY(newRequest("GET", URL, "failed to create list request"));
  request.setHeader("apiKey", APIKey);
  request.setHeader("Content-Type", "application/json");
  return perform(HTTPClient, request, "list request failed");
}

}  // namespace zolvi::client
