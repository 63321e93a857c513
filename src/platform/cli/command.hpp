#pragma once

// A small command-line layer: a tree of commands with text and boolean flags,
// persistent flags, required flags, flag groups, argument rules, help and usage
// screens, suggestions, a `help` command and shell completion. It knows nothing
// about the program that uses it; every visible text is built from the tree.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/error.hpp"

namespace platform::cli {

// What a run reads and writes besides its arguments: handlers print only to
// these streams and see the process only through `env`, so that they can run
// in-process.
struct Io {
  std::ostream& out;
  std::ostream& err;
  const Environment& env;
};

// Named exit statuses: a command either completes or fails.
enum ExitStatus : int { kExitSuccess = 0, kExitFailure = 1 };

class Command;

// Rule for the positional words of a command.
struct ArgRule {
  // A rule of the command's own, which may read its flags: its error is
  // reported as a command-line error.
  using Check =
      std::function<Result<void>(const Command& command, const std::vector<std::string>& args)>;

  // kAny: no rule (on the root, a first word that names no command is an
  // unknown command); kNone: no word at all, the first one is reported as an
  // unknown command of this node; kCustom: `check` decides.
  enum class Kind { kAny, kNone, kExact, kMinimum, kCustom };
  Kind kind = Kind::kAny;
  int count = 0;
  Check check{};

  static ArgRule any() { return {}; }
  static ArgRule none() { return {Kind::kNone, 0}; }
  static ArgRule exact(int n) { return {Kind::kExact, n}; }
  static ArgRule minimum(int n) { return {Kind::kMinimum, n}; }
  static ArgRule custom(Check check) { return {Kind::kCustom, 0, std::move(check)}; }
};

// Applies `rule` to the positional words of `command`, with the texts of the
// built-in rules, so that a custom rule can hand over to one of them.
Result<void> checkArgs(const ArgRule& rule, const Command& command,
                       const std::vector<std::string>& args);

// A handler gets its command (to read flag values) and the positional words,
// and returns the exit status of the run.
using Handler = std::function<int(Command& command, const std::vector<std::string>& args, Io& io)>;

class Command {
 public:
  // `use` is the usage pattern; its first word is the command's name. Every
  // command gets a boolean `--help`/`-h` flag ("help for <name>").
  Command(std::string use, std::string shortDescription);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Command& setLong(std::string text);
  Command& setExample(std::string text);
  Command& setArgs(ArgRule rule);
  Command& setHandler(Handler handler);
  Command& setHidden(bool hidden);
  // Other names the command answers to on the command line (never listed).
  Command& setAliases(std::vector<std::string> aliases);
  // Hands every word after the command to the handler untouched: no flag is
  // parsed, not even --help.
  Command& setDisableFlagParsing(bool disable);

  // Adds a child in registration order and returns it.
  Command& addCommand(std::unique_ptr<Command> child);

  // Flag definitions. `shorthand` is 0 for a flag without a one-letter form.
  // Persistent flags are also accepted by every command below this one.
  // Defining a name again replaces the earlier flag; a flag that claims `h`
  // takes that letter from the help flag.
  void addStringFlag(const std::string& name, char shorthand, const std::string& defaultValue,
                     const std::string& usage, bool persistent = false);
  void addBoolFlag(const std::string& name, char shorthand, bool defaultValue,
                   const std::string& usage, bool persistent = false);
  // Marks one of this command's own flags; the run fails when it is not given.
  void markRequired(const std::string& name);
  // One of this command's own text flags takes the value of the environment
  // variable `variable`, when that is set and not empty, whenever the command
  // line does not give the flag; a flag given wins. A required flag that the
  // variable gives counts as given. Secrets so stay out of the process list.
  void takeFromEnvironment(const std::string& name, const std::string& variable);
  // A group is identified by its names joined by one blank, in this order.
  void markMutuallyExclusive(const std::vector<std::string>& names);
  void markOneRequired(const std::vector<std::string>& names);

  // Values after parsing; names are looked up among this command's flags and
  // then the persistent flags of its ancestors; getString gives a boolean
  // flag as "true" or "false". A name that is not defined there, or getBool
  // of a text flag, is a programming error: the process stops at once with a
  // message naming the flag, so that a typo never runs with a silent default.
  bool hasFlag(const std::string& name) const;
  std::string getString(const std::string& name) const;
  bool getBool(const std::string& name) const;
  bool changed(const std::string& name) const;

  const std::string& name() const;
  std::string commandPath() const;
  Command* parent() const;
  // The word that selected this command in the current run (name or alias).
  const std::string& calledAs() const;
  // Children in registration order.
  std::vector<Command*> commands() const;

  std::string helpText() const;   // the help screen
  std::string usageText() const;  // the usage text printed with errors

  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs one command line (without the program name) against the tree rooted at
// `root`: attaches `help` and `completion`, finds the command, parses flags,
// applies the checks, calls the handler and reports errors. Returns the exit
// status; it never exits the process.
int execute(Command& root, const std::vector<std::string>& args, Io& io);

}  // namespace platform::cli
