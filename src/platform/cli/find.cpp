#include "platform/cli/find.hpp"

#include "platform/cli/command_impl.hpp"
#include "platform/cli/quote.hpp"
#include "platform/cli/suggest.hpp"

namespace platform::cli {
namespace {

// "--name" or "-x" whose value is the next word: anything but a known
// boolean flag, so that an unknown flag keeps its would-be value too.
bool takesNextWord(const Command& command, const std::string& word) {
  if (word.find('=') != std::string::npos) return false;
  const Flag* flag = nullptr;
  if (word.starts_with("--")) {
    flag = findFlag(command, std::string_view(word).substr(2));
  } else if (word.size() == 2) {
    flag = findShorthand(command, word[1]);
  } else {
    return false;
  }
  return flag == nullptr || !flag->boolean;
}

}  // namespace

std::optional<std::size_t> firstCommandWord(const Command& command,
                                            const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    if (word.starts_with("-")) {
      if (takesNextWord(command, word)) {
        if (words.size() - i - 1 <= 1) return std::nullopt;
        ++i;
      }
      continue;
    }
    if (!word.empty()) return i;
  }
  return std::nullopt;
}

Target findTarget(Command& root, std::vector<std::string> words) {
  Command* command = &root;
  root.impl().calledAs = root.name();
  while (const auto index = firstCommandWord(*command, words)) {
    Command* child = findChild(*command, words[*index]);
    if (child == nullptr) break;
    child->impl().calledAs = words[*index];
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(*index));
    command = child;
  }
  return {command, std::move(words)};
}

std::optional<std::string> unknownCommandError(const Target& target) {
  const Command& command = *target.command;
  if (command.impl().children.empty()) return std::nullopt;
  // A group without a handler does nothing with a word that names no child:
  // taking it silently would let a mistyped subcommand pass as a success.
  const bool isRoot =
      command.parent() == nullptr && command.impl().rule.kind == ArgRule::Kind::kAny;
  if (!isRoot && hasHandler(command)) return std::nullopt;
  const auto index = firstCommandWord(command, target.words);
  if (!index) return std::nullopt;
  const std::string& word = target.words[*index];
  return "unknown command " + quote(word) + " for " + quote(command.commandPath()) +
         suggestionText(command, word);
}

}  // namespace platform::cli
