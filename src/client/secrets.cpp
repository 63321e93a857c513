#include "client/secrets.hpp"

#include "client/endpoints.hpp"
#include "platform/json/json.hpp"

namespace zolvi::client {
namespace {

platform::Result<Response> sendJson(const SecretsClient& client, std::string method,
                                    std::string body) {
  auto request =
      PLATFORM_TRY(newRequest(std::move(method), endpoints::secrets(client.Config.APIUrl),
                              "failed to create request", std::move(body)));
  request.setHeader("Content-Type", "application/json");
  request.setHeader("apiKey", client.Config.APIKey);
  return perform(client.HTTPClient, request, "request failed");
}

}  // namespace

SecretsClient NewSecretsClient(const platform::http::Transport& http, model::Config config) {
  return SecretsClient{std::move(config), http};
}

platform::Result<std::vector<model::SecretResponse>> SecretsClient::ListSecrets() const {
  auto request = PLATFORM_TRY(
      newRequest("GET", endpoints::secrets(Config.APIUrl), "failed to create request"));
  request.setHeader("apiKey", Config.APIKey);
  auto response = PLATFORM_TRY(perform(HTTPClient, request, "request failed"));
  if (response.status != 200) {
    return std::unexpected(
        platform::Error{"secrets list refused (status " + std::to_string(response.status) + ")",
                        platform::ErrorKind::kStatus, response.status, std::move(response.body)});
  }
  auto secrets = model::decodeSecretList(response.body);
  if (!secrets) {
    return std::unexpected(platform::withKind(
        platform::ErrorKind::kDecode,
        platform::wrapError("failed to parse response", std::move(secrets.error()))));
  }
  return std::move(*secrets);
}

// The list and the names are written by our own JSON writer, which cannot
// fail, so there is no serialisation error to report.
platform::Result<Response> SecretsClient::CreateSecrets(
    const std::vector<model::SecretRequest>& secrets) const {
  return sendJson(*this, "POST", model::toJson(secrets));
}

platform::Result<Response> SecretsClient::DeleteSecrets(
    const std::vector<std::string>& names) const {
  return sendJson(*this, "DELETE", platform::json::stringArray(names));
}

}  // namespace zolvi::client
