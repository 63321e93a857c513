#pragma once

// NAME=VALUE text as people write it on command lines and in env files.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

namespace platform::text {

struct Assignment {
  std::string_view name;
  std::string_view value;
};

// NAME=VALUE split at the first "=", both sides trimmed as trimSpace does;
// nothing without "=".
std::optional<Assignment> splitAssignment(std::string_view text);

// One line that counts: its number, from 1 and counting every line (blank
// and comment lines too), and its assignment, nothing when it has no "=".
using AssignmentLineVisitor =
    std::function<Result<void>(std::size_t number, const std::optional<Assignment>& assignment)>;

// Calls `visit` for each line of `text`, split at "\n" and trimmed, that is
// neither blank nor a comment (starting with "#"), in order; the first
// failure ends the walk and is returned.
Result<void> forEachAssignmentLine(std::string_view text, const AssignmentLineVisitor& visit);

}  // namespace platform::text
