#include "platform/text/assignments.hpp"

#include "platform/text/space.hpp"

namespace platform::text {

std::optional<Assignment> splitAssignment(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Assignment{trimSpace(text.substr(0, equals)), trimSpace(text.substr(equals + 1))};
}

Result<void> forEachAssignmentLine(std::string_view text, const AssignmentLineVisitor& visit) {
  for (std::size_t number = 1;; ++number) {
    const auto end = text.find('\n');
    const std::string_view line = trimSpace(text.substr(0, end));
    if (!line.empty() && line.front() != '#') {
      if (auto visited = visit(number, splitAssignment(line)); !visited) return visited;
    }
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
}

}  // namespace platform::text
