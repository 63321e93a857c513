#include "client/request_result.hpp"

namespace zolvi::client {

RequestResult perform(const platform::http::Transport& client,
                      const platform::http::Request& request, std::string_view sendContext) {
  auto response = client.send(request);
  if (!response) {
    const auto& failure = response.error();
    if (failure.stage == platform::http::Failure::Stage::kRead) {
      return {{}, failure.status, platform::wrapError("failed to read response", failure.error)};
    }
    return {{}, 0, platform::wrapError(sendContext, failure.error)};
  }
  return {std::move(response->body), response->status, std::nullopt};
}

}  // namespace zolvi::client
