#include "cmd/settings.hpp"

#include "config/config.hpp"

namespace zolvi {
namespace {

platform::text::Redactor redactorFor(const model::Config& config) {
  return platform::text::Redactor({config.APIKey}, {config.APIUrl});
}

}  // namespace

Settings::Settings(model::Config config, platform::cli::Io& io)
    : model::Config(std::move(config)),
      out_(io.out, redactorFor(*this)),
      err_(io.err, redactorFor(*this)) {}

std::optional<Settings> loadSettings(const platform::cli::Command& command, platform::cli::Io& io) {
  auto config = config::Load(command.getString("key"), command.getString("url"), io.env);
  if (!config) {
    io.out << "❌ Configuration load failed: " << config.error().message << "\n";
    return std::nullopt;
  }
  return std::optional<Settings>(std::in_place, std::move(*config), io);
}

}  // namespace zolvi
