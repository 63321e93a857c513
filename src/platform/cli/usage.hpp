#pragma once

// Help screens, usage texts and flag tables, built from the tree.

#include <string>
#include <vector>

#include "platform/cli/command.hpp"

namespace platform::cli {

struct Flag;

// The description (long, else short) without trailing white space, an empty
// line, then the usage text.
std::string renderHelp(const Command& command);

// "Usage:", the use lines, examples, available commands, local and global
// flag tables and the closing hint, ending with a line break.
std::string renderUsage(const Command& command);

// One line per flag in byte order of names, help texts aligned three blanks
// after the longest left part; no trailing white space.
std::string renderFlagTable(std::vector<const Flag*> flags);

}  // namespace platform::cli
