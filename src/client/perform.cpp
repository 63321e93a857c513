#include "client/perform.hpp"

namespace zolvi::client {

platform::Result<Response> perform(const platform::http::Transport& client,
                                   const platform::http::Request& request,
                                   std::string_view sendContext) {
  auto response = client.send(request);
  if (!response) {
    const bool answered = response.error().kind == platform::ErrorKind::kRead;
    return std::unexpected(platform::wrapError(answered ? "failed to read response" : sendContext,
                                               std::move(response.error())));
  }
  return response;
}

platform::Result<platform::http::Request> newRequest(std::string method, std::string url,
                                                     std::string_view context, std::string body) {
  auto request =
      platform::http::Request::create(std::move(method), std::move(url), std::move(body));
  if (!request) return std::unexpected(platform::wrapError(context, std::move(request.error())));
  return request;
}

}  // namespace zolvi::client
