#pragma once

// "Did you mean this?" for a mistyped command.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/cli/command.hpp"

namespace platform::cli {

// Insertions, deletions and substitutions of single bytes, letter case ignored.
std::size_t editDistance(std::string_view a, std::string_view b);

// Empty, or "\n\nDid you mean this?\n" and "\t<name>\n" for every available
// child (registration order) within edit distance 2 of `typed` or whose name
// starts with it, letter case ignored.
std::string suggestionText(const Command& command, std::string_view typed);

}  // namespace platform::cli
