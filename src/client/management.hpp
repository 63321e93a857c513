#pragma once

#include <string>

#include "client/perform.hpp"

namespace zolvi::client {

// GET of one resource of the cloud Management API, authenticated with a
// personal access token as the bearer credential (never an instance key).
struct ManagementClient {
  std::string AccessToken;
  std::string URL;
  const platform::http::Transport& HTTPClient;

  // Any status is a normal result; an empty token still sends "Bearer ".
  platform::Result<Response> Get() const;
};

ManagementClient NewManagementClient(const platform::http::Transport& http, std::string accessToken,
                                     std::string url);

}  // namespace zolvi::client
