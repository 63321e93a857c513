#include "cmd/settings.hpp"

#include "config/config.hpp"
#include "platform/log/logger.hpp"

namespace zolvi {
namespace {

platform::text::Redactor redactorFor(const model::Config& config) {
  return platform::text::Redactor({config.APIKey}, {config.APIUrl});
}

}  // namespace

Settings::Settings(model::Config config, platform::cli::Io& io)
    : model::Config(std::move(config)), masked_(io, redactorFor(*this)) {}

std::optional<Settings> loadSettings(const platform::cli::Command& command, platform::cli::Io& io,
                                     const Services& services) {
  const std::string key = command.getString("key");
  if (services.hideArgument) services.hideArgument(key);
  auto resolved = config::Resolve(key, command.getString("url"), io.env);
  if (!resolved) {
    io.out << "❌ Configuration load failed: " << resolved.error().message << "\n";
    return std::nullopt;
  }
  // The streams are masked from here on, so a warning never shows the URL's
  // password.
  std::optional<Settings> settings(std::in_place, std::move(resolved->config), io);
  platform::log::Logger logger(io.err, services.localTime);
  for (const std::string& warning : resolved->warnings) logger.print(warning);
  return settings;
}

}  // namespace zolvi
