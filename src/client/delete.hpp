#pragma once

#include <string>

#include "client/perform.hpp"

namespace zolvi::client {

// DELETE of one function; `URL` already ends with its escaped slug.
struct DeleteClient {
  std::string APIKey;
  std::string URL;
  const platform::http::Transport& HTTPClient;

  platform::Result<Response> Delete(const std::string& slug) const;
};

DeleteClient NewDeleteClient(const platform::http::Transport& http, std::string apiKey,
                             std::string url);

}  // namespace zolvi::client
