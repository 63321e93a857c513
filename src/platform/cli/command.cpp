/*
 * Holds the command tree and the lookups over it. Flag definitions land in a node's own list, and
 * reads by name search that list first and then the persistent flags of the ancestors, so
 * inherited flags are visible only once a command is attached to its parent. Inherited flags are
 * shared objects, not copies: a value stored in one is seen by the commands that inherit it.
 * Values last until the flags are reset, which a run does before it parses.
 */
#include "platform/cli/command.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <utility>

#include "platform/cli/command_impl.hpp"
#include "platform/cli/usage.hpp"

namespace platform::cli {
namespace {

// Without a blank, find gives npos and substr returns the whole text; "help [command]" gives
// "help".
std::string firstWord(const std::string& use) { return use.substr(0, use.find(' ')); }

// Adds a flag or replaces the one of the same name. A replacement is assigned into the existing
// object, so its place in the list and pointers to it stay valid, but its required mark and
// variable are overwritten: mark a flag after its last definition.
void addFlag(Command::Impl& impl, Flag flag) {
  if (flag.shorthand != 0) {
    // The automatic help flag gives its letter to a flag that asks for it.
    for (auto& existing : impl.flags) {
      if (existing->shorthand == flag.shorthand && existing->name == "help")
        existing->shorthand = 0;
    }
  }
  // The definitions leave `value` empty, so the default has to be copied for reads before any
  // parsing.
  flag.value = flag.defaultValue;
  auto sameName = std::ranges::find_if(impl.flags, [&](auto& f) { return f->name == flag.name; });
  if (sameName != impl.flags.end()) {
    **sameName = std::move(flag);
  } else {
    impl.flags.push_back(std::make_unique<Flag>(std::move(flag)));
  }
}

}  // namespace

Command::Command(std::string use, std::string shortDescription) : impl_(std::make_unique<Impl>()) {
  // The name is cut out before `use` is moved from on the next line.
  impl_->name = firstWord(use);
  impl_->use = std::move(use);
  impl_->shortDescription = std::move(shortDescription);
  // Help is defined first, so a flag added later with the letter h finds it in the list and can
  // take the letter.
  addBoolFlag("help", 'h', false, "help for " + impl_->name);
}

// Defined here because deleting through unique_ptr needs the complete Impl, which the public
// header only declares.
Command::~Command() = default;

Command& Command::setLong(std::string text) {
  impl_->longDescription = std::move(text);
  return *this;
}

Command& Command::setExample(std::string text) {
  impl_->example = std::move(text);
  return *this;
}

Command& Command::setArgs(ArgRule rule) {
  impl_->rule = std::move(rule);
  return *this;
}

Command& Command::setHandler(Handler handler) {
  impl_->handler = std::move(handler);
  return *this;
}

Command& Command::setHidden(bool hidden) {
  impl_->hidden = hidden;
  return *this;
}

Command& Command::setAliases(std::vector<std::string> aliases) {
  impl_->aliases = std::move(aliases);
  return *this;
}

Command& Command::setDisableFlagParsing(bool disable) {
  impl_->disableFlagParsing = disable;
  return *this;
}

// Takes ownership of the child, which must not be null, and gives it a plain pointer back to this
// node. The name is measured before the move leaves `child` empty.
Command& Command::addCommand(std::unique_ptr<Command> child) {
  child->impl_->parent = this;
  impl_->longestChildName = std::max(impl_->longestChildName, child->name().size());
  impl_->children.push_back(std::move(child));
  return *impl_->children.back();
}

void Command::addStringFlag(const std::string& name, char shorthand,
                            const std::string& defaultValue, const std::string& usage,
                            bool persistent) {
  addFlag(*impl_, Flag{.name = name,
                       .shorthand = shorthand,
                       .boolean = false,
                       .defaultValue = defaultValue,
                       .value = {},
                       .usage = usage,
                       .persistent = persistent});
}

void Command::addBoolFlag(const std::string& name, char shorthand, bool defaultValue,
                          const std::string& usage, bool persistent) {
  addFlag(*impl_, Flag{.name = name,
                       .shorthand = shorthand,
                       .boolean = true,
                       .defaultValue = defaultValue ? "true" : "false",
                       .value = {},
                       .usage = usage,
                       .persistent = persistent});
}

// Only the command's own flags: marking an inherited one would make it
// required for every command that shares it.
void Command::markRequired(const std::string& name) {
  for (auto& flag : impl_->flags) {
    if (flag->name == name) flag->required = true;
  }
}

// Stores just the variable's name; its value is read during a run. Boolean flags and names not
// defined on this command are passed over, so the flag has to be defined first.
void Command::takeFromEnvironment(const std::string& name, const std::string& variable) {
  for (auto& flag : impl_->flags) {
    if (flag->name == name && !flag->boolean) flag->variable = variable;
  }
}

// The names are not checked here: a run ignores a group if the command does not accept each of its
// members.
void Command::markMutuallyExclusive(const std::vector<std::string>& names) {
  impl_->exclusiveGroups.push_back(names);
}

void Command::markOneRequired(const std::vector<std::string>& names) {
  impl_->oneRequiredGroups.push_back(names);
}

namespace {

// Reading a flag that the command never defined means a typo in the program,
// not a user error: stop loudly instead of running with an empty value.
[[noreturn]] void undefinedFlag(const Command& command, const std::string& name,
                                std::string_view problem) {
  std::cerr << "internal error: flag \"" << name << "\" " << problem << " on \""
            << command.commandPath() << "\"\n";
  std::abort();
}

const Flag& definedFlag(const Command& command, const std::string& name) {
  const Flag* flag = findFlag(command, name);
  // undefinedFlag does not return, so the dereference below is reached only with a flag.
  if (flag == nullptr) undefinedFlag(command, name, "is not defined");
  return *flag;
}

}  // namespace

bool Command::hasFlag(const std::string& name) const { return findFlag(*this, name) != nullptr; }

std::string Command::getString(const std::string& name) const {
  return definedFlag(*this, name).value;
}

// Only the exact text "true" reads as true.
bool Command::getBool(const std::string& name) const {
  const Flag& flag = definedFlag(*this, name);
  if (!flag.boolean) undefinedFlag(*this, name, "is not a boolean flag");
  return flag.value == "true";
}

bool Command::changed(const std::string& name) const { return definedFlag(*this, name).changed; }

const std::string& Command::name() const { return impl_->name; }

// Builds the path from the root down by recursion: `bash` below `completion` below a root `app`
// gives "app completion bash".
std::string Command::commandPath() const {
  if (impl_->parent == nullptr) return impl_->name;
  return impl_->parent->commandPath() + " " + impl_->name;
}

Command* Command::parent() const { return impl_->parent; }

const std::string& Command::calledAs() const { return impl_->calledAs; }

std::vector<Command*> Command::commands() const {
  std::vector<Command*> result;
  for (const auto& child : impl_->children) result.push_back(child.get());
  return result;
}

std::string Command::helpText() const { return renderHelp(*this); }

std::string Command::usageText() const { return renderUsage(*this); }

// Lookups shared by the layer.

std::vector<Flag*> localFlags(const Command& command) {
  std::vector<Flag*> result;
  for (const auto& flag : command.impl().flags) result.push_back(flag.get());
  return result;
}

// Walks from the parent up to the root, so the nearest persistent flag of a name wins. If both a
// group and the root define a persistent `output`, a command of that group gets the group's one,
// and neither if it has its own `output`. A non-persistent flag on an ancestor hides nothing.
std::vector<Flag*> inheritedFlags(const Command& command) {
  std::vector<Flag*> result;
  auto hidden = [&](const std::string& name) {
    if (std::ranges::any_of(command.impl().flags, [&](auto& f) { return f->name == name; })) {
      return true;
    }
    return std::ranges::any_of(result, [&](Flag* f) { return f->name == name; });
  };
  for (Command* ancestor = command.parent(); ancestor; ancestor = ancestor->parent()) {
    for (const auto& flag : ancestor->impl().flags) {
      if (flag->persistent && !hidden(flag->name)) result.push_back(flag.get());
    }
  }
  return result;
}

// Own flags come first; findFlag and findShorthand stop at the first match and so prefer them.
std::vector<Flag*> acceptedFlags(const Command& command) {
  std::vector<Flag*> result = localFlags(command);
  std::ranges::copy(inheritedFlags(command), std::back_inserter(result));
  return result;
}

Flag* findFlag(const Command& command, std::string_view name) {
  for (Flag* flag : acceptedFlags(command)) {
    if (flag->name == name) return flag;
  }
  return nullptr;
}

Flag* findShorthand(const Command& command, char letter) {
  // Zero marks a flag without a letter, so searching for it would return the first such flag.
  if (letter == 0) return nullptr;
  for (Flag* flag : acceptedFlags(command)) {
    if (flag->shorthand == letter) return flag;
  }
  return nullptr;
}

bool hasHandler(const Command& command) { return static_cast<bool>(command.impl().handler); }

// Recurses with hasAvailableChildren: a group without a handler counts as soon as some command
// below it does, while a hidden node also cuts off what lies below it.
bool isAvailable(const Command& command) {
  if (command.impl().hidden || command.impl().isHelpCommand) return false;
  return hasHandler(command) || hasAvailableChildren(command);
}

bool hasAvailableChildren(const Command& command) {
  return std::ranges::any_of(command.impl().children, [](auto& c) { return isAvailable(*c); });
}

// Children are tried in registration order, name and aliases together, so an earlier child's alias
// wins over a later child's name.
Command* findChild(const Command& command, std::string_view word) {
  for (const auto& child : command.impl().children) {
    if (child->name() == word ||
        std::ranges::find(child->impl().aliases, word) != child->impl().aliases.end()) {
      return child.get();
    }
  }
  return nullptr;
}

Command& rootOf(Command& command) {
  Command* node = &command;
  while (node->parent() != nullptr) node = node->parent();
  return *node;
}

// Lets one tree serve several runs in a process: without it, a flag given in one run would still
// count as given in the next. Definitions, required marks and variable names stay.
void resetFlags(Command& root) {
  for (auto& flag : root.impl().flags) {
    flag->value = flag->defaultValue;
    flag->changed = false;
    flag->fromVariable = false;
  }
  for (auto& child : root.impl().children) resetFlags(*child);
}

}  // namespace platform::cli
