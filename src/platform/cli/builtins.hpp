#pragma once

// The commands the layer adds to every root: `help`, `completion` with one
// subcommand per shell, and the hidden completion-request command.

#include <memory>
#include <string>
#include <vector>

#include "platform/cli/command.hpp"

namespace platform::cli {

inline constexpr const char* kCompleteRequest = "__complete";
inline constexpr const char* kCompleteRequestNoDescriptions = "__completeNoDesc";

std::unique_ptr<Command> newHelpCommand(const std::string& rootName);
std::unique_ptr<Command> newCompletionCommand(const std::string& rootName);
std::unique_ptr<Command> newCompleteRequestCommand();

// Attaches `help` and `completion` unless the root already has them, and the
// completion-request command only when `args` address it.
void attachBuiltins(Command& root, const std::vector<std::string>& args);

}  // namespace platform::cli
