#pragma once

#include <optional>

#include "model/config.hpp"
#include "platform/cli/command.hpp"

namespace zolvi {

// Resolves the instance settings from --key, --url, the environment and
// `.env`; on failure prints the configuration failure line and gives nothing.
std::optional<model::Config> loadSettings(const platform::cli::Command& command,
                                          platform::cli::Io& io);

}  // namespace zolvi
