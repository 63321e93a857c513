#include "cmd/settings.hpp"

#include "config/config.hpp"

namespace zolvi {

std::optional<model::Config> loadSettings(const platform::cli::Command& command,
                                          std::ostream& out) {
  auto config = config::Load(command.getString("key"), command.getString("url"));
  if (!config) {
    out << "❌ Configuration load failed: " << config.error().message << "\n";
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace zolvi
