#pragma once

#include <optional>

#include "cmd/masked_output.hpp"
#include "cmd/services.hpp"
#include "model/config.hpp"
#include "platform/cli/command.hpp"

namespace zolvi {

// The resolved settings of a command that talks to one instance. While they
// live, everything the command prints to either stream has the key and the
// URL's password hidden: answers and errors may echo them, whichever line
// shows them.
class Settings : public model::Config {
 public:
  Settings(model::Config config, platform::cli::Io& io);

 private:
  MaskedOutput masked_;
};

// Resolves the instance settings from --key, --url, the environment and
// `.env`, and writes each warning of the resolution to standard error through
// the logger (stamped by `services`' clock); on failure prints the
// configuration failure line and gives nothing.
std::optional<Settings> loadSettings(const platform::cli::Command& command, platform::cli::Io& io,
                                     const Services& services);

}  // namespace zolvi
