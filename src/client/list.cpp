#include "client/list.hpp"

namespace zolvi::client {

ListClient NewListClient(const platform::http::Transport& http, std::string apiKey,
                         std::string url) {
  return ListClient{std::move(apiKey), std::move(url), http};
}

RequestResult ListClient::List() const {
  auto request = platform::http::Request::create("GET", URL);
  if (!request)
    return {{}, 0, platform::wrapError("failed to create list request", request.error())};
  request->setHeader("apiKey", APIKey);
  request->setHeader("Content-Type", "application/json");
  return perform(HTTPClient, *request, "list request failed");
}

}  // namespace zolvi::client
