#pragma once

// Inside of a command node, shared by the files of this layer only.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.hpp"

namespace platform::cli {

struct Flag {
  std::string name;
  char shorthand = 0;  // 0: no one-letter form
  bool boolean = false;
  std::string defaultValue;  // "true"/"false" for a boolean flag
  std::string value;
  std::string usage;
  bool persistent = false;
  bool required = false;
  bool changed = false;  // given on the command line, whatever the value
  // The environment variable whose value (when set and not empty) the flag
  // takes when the command line does not give it; none when empty.
  std::string variable{};
  bool fromVariable = false;  // the value came from `variable`
};

struct Command::Impl {
  std::string use;
  std::string name;
  std::string shortDescription;
  std::string longDescription;
  std::string example;
  ArgRule rule;
  Handler handler;
  bool hidden = false;
  bool disableFlagParsing = false;
  bool isHelpCommand = false;
  std::vector<std::string> aliases;
  std::string calledAs;

  Command* parent = nullptr;
  std::vector<std::unique_ptr<Command>> children;
  std::size_t longestChildName = 0;  // of every child ever attached

  std::vector<std::unique_ptr<Flag>> flags;  // local and own persistent ones
  std::vector<std::vector<std::string>> oneRequiredGroups;
  std::vector<std::vector<std::string>> exclusiveGroups;
};

// Flags defined on the node itself (its persistent ones included).
std::vector<Flag*> localFlags(const Command& command);
// Persistent flags of the ancestors that no nearer flag of that name hides.
std::vector<Flag*> inheritedFlags(const Command& command);
// Every flag the node accepts on its command line.
std::vector<Flag*> acceptedFlags(const Command& command);
Flag* findFlag(const Command& command, std::string_view name);
Flag* findShorthand(const Command& command, char letter);

bool hasHandler(const Command& command);
// Listed and suggested: not hidden, not the help command, and either runnable
// or the parent of such a command.
bool isAvailable(const Command& command);
bool hasAvailableChildren(const Command& command);
Command* findChild(const Command& command, std::string_view word);
Command& rootOf(Command& command);

// Puts every flag of the tree back to its default and clears the given marks.
void resetFlags(Command& root);

}  // namespace platform::cli
