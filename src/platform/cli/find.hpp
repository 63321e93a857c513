#pragma once

// Finding the command a command line addresses.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/cli/command.hpp"

namespace platform::cli {

struct Target {
  Command* command;
  std::vector<std::string> words;  // the command line less the command words
};

// Index of the first word that could name a child of `command`: flags are
// skipped, and so is the word after a value-taking flag written as "--name"
// or "-x" when at least two words follow the flag (with one left, the scan
// stops); "--" stops the scan; empty words never name a command.
std::optional<std::size_t> firstCommandWord(const Command& command,
                                            const std::vector<std::string>& words);

// Descends from `root` while the first command word names a child (exactly,
// or one of its aliases), removing each such word.
Target findTarget(Command& root, std::vector<std::string> words);

// "unknown command ... for ..." with suggestions, when `target` is a root
// without argument rule, or a group of subcommands without a handler of its
// own, whose command line still holds a command word.
std::optional<std::string> unknownCommandError(const Target& target);

}  // namespace platform::cli
