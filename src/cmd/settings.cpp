#include "cmd/settings.hpp"

#include "config/config.hpp"

namespace zolvi {

std::optional<model::Config> loadSettings(const platform::cli::Command& command,
                                          platform::cli::Io& io) {
  auto config = config::Load(command.getString("key"), command.getString("url"), io.env);
  if (!config) {
    io.out << "❌ Configuration load failed: " << config.error().message << "\n";
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace zolvi
