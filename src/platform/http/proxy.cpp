#include <initializer_list>
#include <optional>

#include "platform/http/client.hpp"

namespace platform::http {
namespace {

// The value of the first of `names` that is set and not empty: libcurl takes
// an empty variable for an unset one.
std::optional<std::string> firstGiven(const Environment& environment,
                                      std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    auto value = environment.get(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

ProxySettings ProxySettings::from(const Environment& environment) {
  ProxySettings settings;
  settings.all = firstGiven(environment, {"all_proxy", "ALL_PROXY"}).value_or("");
  settings.http = firstGiven(environment, {"http_proxy"}).value_or(settings.all);
  settings.https = firstGiven(environment, {"https_proxy", "HTTPS_PROXY"}).value_or(settings.all);
  settings.noProxy = firstGiven(environment, {"no_proxy", "NO_PROXY"}).value_or("");
  return settings;
}

const std::string& ProxySettings::proxyFor(std::string_view scheme) const {
  if (scheme == "http") return http;
  if (scheme == "https") return https;
  return all;
}

}  // namespace platform::http
