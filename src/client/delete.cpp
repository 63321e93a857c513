/*
 * Sends a DELETE request to the URL stored in the client, with the key in a header.
 */
#include "client/delete.hpp"

namespace zolvi::client {

// The client keeps a reference to `http`, so the transport must outlive it.
DeleteClient NewDeleteClient(const platform::http::Transport& http, std::string apiKey,
                             std::string url) {
  return DeleteClient{std::move(apiKey), std::move(url), http};
}

platform::Result<Response> DeleteClient::Delete(
    const std::string& /*slug: already part of URL*/) const {
  auto request = PLATFORM_TRY(newRequest("DELETE", URL, "failed to create delete request"));
  request.setHeader("apiKey", APIKey);
  return perform(HTTPClient, request, "delete request failed");
}

}  // namespace zolvi::client
