#include "client/secrets.hpp"

#include "client/endpoints.hpp"
#include "platform/json/json.hpp"

namespace zolvi::client {
namespace {

RequestResult sendJson(const SecretsClient& client, std::string method, std::string body) {
  auto request = platform::http::Request::create(
      std::move(method), endpoints::secrets(client.Config.APIUrl), std::move(body));
  if (!request) return {{}, 0, platform::wrapError("failed to create request", request.error())};
  request->setHeader("Content-Type", "application/json");
  request->setHeader("apiKey", client.Config.APIKey);
  return perform(client.HTTPClient, *request, "request failed");
}

}  // namespace

SecretsClient NewSecretsClient(const platform::http::Transport& http, model::Config config) {
  return SecretsClient{std::move(config), http};
}

SecretList SecretsClient::ListSecrets() const {
  auto request = platform::http::Request::create("GET", endpoints::secrets(Config.APIUrl));
  if (!request) return {{}, 0, platform::wrapError("failed to create request", request.error())};
  request->setHeader("apiKey", Config.APIKey);
  auto result = perform(HTTPClient, *request, "request failed");
  if (result.error || result.status != 200) return {{}, result.status, std::move(result.error)};
  auto secrets = model::decodeSecretList(result.body);
  if (!secrets) {
    return {{}, result.status, platform::wrapError("failed to parse response", secrets.error())};
  }
  return {std::move(*secrets), result.status, std::nullopt};
}

// The list and the names are written by our own JSON writer, which cannot
// fail, so there is no serialisation error to report.
RequestResult SecretsClient::CreateSecrets(const std::vector<model::SecretRequest>& secrets) const {
  return sendJson(*this, "POST", model::toJson(secrets));
}

RequestResult SecretsClient::DeleteSecrets(const std::vector<std::string>& names) const {
  return sendJson(*this, "DELETE", platform::json::stringArray(names));
}

}  // namespace zolvi::client
