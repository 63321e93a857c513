#pragma once

// What a run reaches outside its process besides its streams and environment
// (platform::cli::Io): the network, the bundle extractor, the Management
// API's address and the clock. `main` hands in the real ones; a test hands in
// fakes, so that every command runs in-process against loopback servers.

#include <functional>
#include <string>
#include <string_view>

#include "client/extractor.hpp"
#include "platform/environment.hpp"
#include "platform/http/client.hpp"
#include "platform/log/logger.hpp"

namespace zolvi {

struct Services {
  const platform::http::Transport& http;
  const client::BundleExtractor& extractor;
  // The cloud Management API's base URL, without a trailing "/".
  std::string managementApiUrl;
  // The local time that warning lines are stamped with.
  platform::log::LocalTimeSource localTime;
  // Called with each key and token a command takes from its flags, once it
  // has read them: the real one overwrites the value in the process's own
  // argument memory (platform::cli::hideArgumentValue); none in tests.
  std::function<void(std::string_view value)> hideArgument{};
};

// The real services of a run in `environment`: libcurl with the
// environment's proxies, the in-process archive reader (a brotli-wrapped
// archive bounded as a response body is), and the local clock.
class SystemServices {
 public:
  SystemServices(const platform::Environment& environment, std::string managementApiUrl,
                 std::function<void(std::string_view value)> hideArgument = {});
  // The services point into this value.
  SystemServices(const SystemServices&) = delete;
  SystemServices& operator=(const SystemServices&) = delete;

  const Services& services() const { return services_; }

 private:
  platform::http::Client http_;
  client::ArchiveExtractor extractor_;
  Services services_;
};

}  // namespace zolvi
