#pragma once

#include <string>
#include <vector>

#include "client/perform.hpp"
#include "model/config.hpp"
#include "model/secret.hpp"

namespace zolvi::client {

// The secrets collection of one instance: `Config.APIUrl` is the base URL
// and `Config.APIKey` travels in the apiKey header of every request.
struct SecretsClient {
  model::Config Config;
  const platform::http::Transport& HTTPClient;

  // The secrets of a 200 answer. Any other status fails with kind kStatus,
  // that status and the body; a 200 body that is no list of secrets with
  // kind kDecode.
  platform::Result<std::vector<model::SecretResponse>> ListSecrets() const;
  // POST of the list as a JSON array of {"name","value"} objects.
  platform::Result<Response> CreateSecrets(const std::vector<model::SecretRequest>& secrets) const;
  // DELETE with the names as a JSON array of strings in its body.
  platform::Result<Response> DeleteSecrets(const std::vector<std::string>& names) const;
};

SecretsClient NewSecretsClient(const platform::http::Transport& http, model::Config config);

}  // namespace zolvi::client
