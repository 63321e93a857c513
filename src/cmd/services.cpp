#include "cmd/services.hpp"

#include <utility>

namespace zolvi {

SystemServices::SystemServices(const platform::Environment& environment,
                               std::string managementApiUrl,
                               std::function<void(std::string_view value)> hideArgument)
    : http_(platform::http::ClientSettings{.proxy =
                                               platform::http::ProxySettings::from(environment)}),
      extractor_(http_.maxBodySize()),
      services_{http_, extractor_, std::move(managementApiUrl), platform::log::currentLocalTime,
                std::move(hideArgument)} {}

}  // namespace zolvi
