/*
 * Offers the names of available subcommands that resemble a mistyped word. suggestionText measures
 * each name against the word with editDistance and also accepts a name that begins with it.
 */
#include "platform/cli/suggest.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/cli/command_impl.hpp"
#include "platform/text/ascii.hpp"

namespace platform::cli {
namespace {

constexpr std::size_t kSuggestionDistance = 2;

using text::asciiLower;
using text::toLower;

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Two rows over the shorter word keep memory small for very long input.
  if (a.size() < b.size()) std::swap(a, b);
  // previous holds the distances from the first i - 1 bytes of a to each prefix of b, current
  // those from the first i bytes.
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      if (asciiLower(a[i - 1]) == asciiLower(b[j - 1])) {
        current[j] = previous[j - 1];
      } else {
        current[j] = std::min({previous[j], current[j - 1], previous[j - 1]}) + 1;
      }
    }
    std::swap(previous, current);
  }
  // The last swap left the finished row in previous; with b empty this is a.size().
  return previous[b.size()];
}

std::string suggestionText(const Command& command, std::string_view typed) {
  const std::string typedLower = toLower(typed);
  std::string lines;
  for (const auto& child : command.impl().children) {
    if (!isAvailable(*child)) continue;
    const bool close = editDistance(typed, child->name()) <= kSuggestionDistance;
    // The prefix test catches abbreviations that the distance misses: "st" is 4 edits from
    // "status". An empty word is a prefix of every name.
    if (close || toLower(child->name()).starts_with(typedLower)) {
      lines += "\t" + child->name() + "\n";
    }
  }
  return lines.empty() ? "" : "\n\nDid you mean this?\n" + lines;
}

}  // namespace platform::cli
