#pragma once

#include <string>

#include "client/request_result.hpp"

namespace zolvi::client {

// DELETE of one function; `URL` already ends with its escaped slug.
struct DeleteClient {
  std::string APIKey;
  std::string URL;
  const platform::http::Transport& HTTPClient;

  RequestResult Delete(const std::string& slug) const;
};

DeleteClient NewDeleteClient(const platform::http::Transport& http, std::string apiKey,
                             std::string url);

}  // namespace zolvi::client
