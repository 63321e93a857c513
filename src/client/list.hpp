#pragma once

#include <string>

#include "client/perform.hpp"

namespace zolvi::client {

// GET of the function list of one instance.
struct ListClient {
  std::string APIKey;
  std::string URL;
  const platform::http::Transport& HTTPClient;

  platform::Result<Response> List() const;
};

ListClient NewListClient(const platform::http::Transport& http, std::string apiKey,
                         std::string url);

}  // namespace zolvi::client
