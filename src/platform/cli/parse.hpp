#pragma once

// Flag parsing for one command.

#include <string>
#include <vector>

#include "platform/cli/command.hpp"
#include "platform/error.hpp"

namespace platform::cli {

// Sets the flags `words` give for `command` (its own flags and the persistent
// flags of its ancestors) and returns the positional words in order, those
// after "--" included. The first bad flag stops parsing with its message.
Result<std::vector<std::string>> parseFlags(Command& command,
                                            const std::vector<std::string>& words);

}  // namespace platform::cli
