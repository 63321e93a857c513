/*
 * Runs one command line against a command tree, from finding the command to its exit status. Words
 * are parsed into the tree's flags, variables fill gaps, and then the checks read the marks those
 * two steps left, so their order matters. Command-line errors travel up as failed results and are
 * printed in one place, with the command's usage.
 */
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cli/builtins.hpp"
#include "platform/cli/command.hpp"
#include "platform/cli/command_impl.hpp"
#include "platform/cli/find.hpp"
#include "platform/cli/parse.hpp"
#include "platform/cli/quote.hpp"

namespace platform::cli {

Result<void> checkArgs(const ArgRule& rule, const Command& command,
                       const std::vector<std::string>& args) {
  const auto received = std::to_string(args.size());
  switch (rule.kind) {
    case ArgRule::Kind::kAny:
      return {};
    case ArgRule::Kind::kNone:
      if (args.empty()) return {};
      return fail("unknown command " + quote(args.front()) + " for " +
                  quote(command.commandPath()));
    case ArgRule::Kind::kExact:
      if (args.size() == static_cast<std::size_t>(rule.count)) return {};
      return fail("accepts " + std::to_string(rule.count) + " arg(s), received " + received);
    case ArgRule::Kind::kMinimum:
      // A negative count cast to size_t would become huge and refuse everything; clamped, -1 acts
      // as 0 and accepts any number of words.
      if (args.size() >= static_cast<std::size_t>(std::max(rule.count, 0))) return {};
      return fail("requires at least " + std::to_string(rule.count) + " arg(s), only received " +
                  received);
    case ArgRule::Kind::kCustom:
      // A custom rule must carry a check: calling an empty std::function throws.
      return rule.check(command, args);
  }
  return {};
}

namespace {

// How a run of the found command ended: a status, or a command-line error
// that is reported with the command's usage.
using Outcome = Result<int>;

// Inherited flags are included, so a required persistent flag is demanded of the commands below
// its owner too.
Result<void> checkRequiredFlags(const Command& command) {
  std::vector<std::string> missing;
  for (const Flag* flag : acceptedFlags(command)) {
    if (flag->required && !flag->changed && !flag->fromVariable) missing.push_back(flag->name);
  }
  if (missing.empty()) return {};
  std::ranges::sort(missing);
  std::string names;
  // The separator closes one quote and opens the next: `name` and `region` give "name", "region"
  // in the message.
  for (const auto& name : missing) names += (names.empty() ? "" : "\", \"") + name;
  return fail("required flag(s) \"" + names + "\" not set");
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

struct GroupState {
  std::string identity;
  std::vector<std::string> given;  // members on the command line, by name
};

// Groups marked on the command or its ancestors whose members the command
// all accepts, once per identity, in byte order of identities.
std::vector<GroupState> groupStates(const Command& command, bool oneRequired) {
  std::vector<GroupState> states;
  // Nodes are visited from the command upwards, but members are looked up from the command itself.
  // An ancestor's group therefore applies only where its flags are persistent or the command has
  // flags of those names.
  for (const Command* node = &command; node; node = node->parent()) {
    const auto& groups =
        oneRequired ? node->impl().oneRequiredGroups : node->impl().exclusiveGroups;
    for (const auto& members : groups) {
      GroupState state{joined(members), {}};
      bool complete = true;
      for (const auto& name : members) {
        const Flag* flag = findFlag(command, name);
        complete = complete && flag != nullptr;
        // Only flags from the command line count as given; a value taken from a variable does not
        // set `changed`.
        if (flag && flag->changed) state.given.push_back(name);
      }
      const bool seen = std::ranges::any_of(
          states, [&](const GroupState& s) { return s.identity == state.identity; });
      if (complete && !seen) states.push_back(std::move(state));
    }
  }
  // The first failing group is the one reported, so sorting makes the message independent of where
  // groups were marked.
  std::ranges::sort(states, {}, &GroupState::identity);
  return states;
}

Result<void> checkFlagGroups(const Command& command) {
  for (const auto& group : groupStates(command, true)) {
    if (group.given.empty()) {
      return fail("at least one of the flags in the group [" + group.identity + "] is required");
    }
  }
  for (auto& group : groupStates(command, false)) {
    if (group.given.size() > 1) {
      // The given flags are listed by name, while the identity keeps its marked order: a group
      // marked `b`, `a` with both set reads [b a] and then [a b].
      std::ranges::sort(group.given);
      return fail("if any flags in the group [" + group.identity +
                  "] are set none of the others can be; [" + joined(group.given) +
                  "] were all set");
    }
  }
  return {};
}

// The flags the command line left out take their variables' values.
void takeVariables(Command& command, const Environment& env) {
  for (auto& flag : command.impl().flags) {
    // Flags given on the command line win, even with an empty value. Only the command's own flags
    // are filled, not inherited ones.
    if (flag->variable.empty() || flag->changed) continue;
    if (auto value = env.get(flag->variable); value && !value->empty()) {
      flag->value = std::move(*value);
      flag->fromVariable = true;
    }
  }
}

Outcome runCommand(Command& command, const std::vector<std::string>& words, Io& io) {
  std::vector<std::string> args = words;
  // With parsing disabled the handler gets the words as typed, and --help among them does not set
  // the help flag.
  if (!command.impl().disableFlagParsing) args = PLATFORM_TRY(parseFlags(command, words));
  takeVariables(command, io.env);
  // Help comes before the checks, so --help works while required flags or arguments are missing. A
  // command without a handler shows its help too and succeeds.
  if (command.getBool("help") || !hasHandler(command)) {
    io.out << command.helpText();
    return kExitSuccess;
  }
  PLATFORM_TRY(checkArgs(command.impl().rule, command, args));
  PLATFORM_TRY(checkRequiredFlags(command));
  PLATFORM_TRY(checkFlagGroups(command));
  return command.impl().handler(command, args, io);
}

}  // namespace

int execute(Command& root, const std::vector<std::string>& args, Io& io) {
  // The built-ins must be in the tree before the search, or `help` would not be found; resetting
  // must precede parsing, or it would wipe the values just read.
  attachBuiltins(root, args);
  resetFlags(root);
  const Target target = findTarget(root, args);
  if (const auto unknown = unknownCommandError(target)) {
    io.err << "Error: " << *unknown << "\n"
           << "Run '" << target.command->commandPath() << " --help' for usage.\n";
    io.err << *unknown << "\n";
    return kExitFailure;
  }
  const Outcome outcome = runCommand(*target.command, target.words, io);
  if (!outcome) {
    const std::string& message = outcome.error().message;
    io.err << "Error: " << message << "\n" << target.command->usageText() << "\n";
    io.err << message << "\n";
    return kExitFailure;
  }
  // A handler's own status is passed on unchanged, with no error text or usage added, even when it
  // is not zero.
  return *outcome;
}

}  // namespace platform::cli
