#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/request_result.hpp"
#include "model/config.hpp"
#include "model/secret.hpp"

namespace zolvi::client {

// What ListSecrets hands back: the secrets of a 200 answer, the status, and
// an error when the request could not be built, sent or read, or a 200 body
// was no list of secrets. Any other status gives no secrets and no error.
struct SecretList {
  std::vector<model::SecretResponse> secrets;
  int status = 0;
  std::optional<platform::Error> error;
};

// The secrets collection of one instance: `Config.APIUrl` is the base URL
// and `Config.APIKey` travels in the apiKey header of every request.
struct SecretsClient {
  model::Config Config;
  const platform::http::Transport& HTTPClient;

  SecretList ListSecrets() const;
  // POST of the list as a JSON array of {"name","value"} objects.
  RequestResult CreateSecrets(const std::vector<model::SecretRequest>& secrets) const;
  // DELETE with the names as a JSON array of strings in its body.
  RequestResult DeleteSecrets(const std::vector<std::string>& names) const;
};

SecretsClient NewSecretsClient(const platform::http::Transport& http, model::Config config);

}  // namespace zolvi::client
