// The `completion` command: one subcommand per shell, each printing the
// script that makes that shell complete this tree's commands and flags.

#include <ostream>

#include "platform/cli/builtins.hpp"
#include "platform/cli/command_impl.hpp"
#include "platform/cli/completion_scripts.hpp"

namespace platform::cli {
namespace {

// The pointers refer to string literals, so a row owns nothing and the table can be constexpr.
struct ShellInfo {
  Shell shell;
  const char* name;
  // How to load the script now and for every later session; "@P@" stands for
  // the program's name.
  const char* loading;
};

// newCompletionCommand makes one subcommand per row, in this order. A further shell needs a row
// here, an enumerator in Shell and a template in templateFor. The raw texts end at the first
// closing parenthesis followed by a double quote, so that pair cannot occur inside them.
constexpr ShellInfo kShells[] = {
    {Shell::kBash, "bash",
     R"(To load completions in the current shell session:

	source <(@P@ completion bash)

To load completions for every new session, add that line to ~/.bashrc:

	echo 'source <(@P@ completion bash)' >> ~/.bashrc

or, where the bash-completion package is installed, install the script once
for all users:

	@P@ completion bash > /etc/bash_completion.d/@P@

Shells started afterwards pick up the new setup.
)"},
    {Shell::kZsh, "zsh",
     R"(To load completions in the current shell session:

	source <(@P@ completion zsh)

To load completions for every new session, write the script once into a
directory of your $fpath:

	@P@ completion zsh > "${fpath[1]}/_@P@"

Completion must be enabled in zsh; if it is not, add this line to ~/.zshrc:

	autoload -U compinit; compinit

Shells started afterwards pick up the new setup.
)"},
    {Shell::kFish, "fish",
     R"(To load completions in the current shell session:

	@P@ completion fish | source

To load completions for every new session, write the script once:

	@P@ completion fish > ~/.config/fish/completions/@P@.fish

Shells started afterwards pick up the new setup.
)"},
    {Shell::kPowerShell, "powershell",
     R"(To load completions in the current shell session:

	@P@ completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add that line to your PowerShell
profile (the file named by $PROFILE).

Shells started afterwards pick up the new setup.
)"},
};

// Works on its own copy of the text: with the program "tool", "source <(@P@ completion bash)"
// becomes "source <(tool completion bash)".
std::string withProgram(std::string text, const std::string& program) {
  for (auto at = text.find("@P@"); at != std::string::npos; at = text.find("@P@", at)) {
    text.replace(at, 3, program);
    // The search goes on behind the inserted name; otherwise a name that itself contains "@P@"
    // would be replaced again without end.
    at += program.size();
  }
  return text;
}

// The help text is fixed here with rootName, while the script takes the root's name when the
// handler runs, so the two agree only if rootName is the name of the tree's root.
std::unique_ptr<Command> newShellCommand(const ShellInfo& info, const std::string& rootName) {
  const std::string name = info.name;
  auto command = std::make_unique<Command>(name, "Generate the autocompletion script for " + name);
  command->setLong("Generate the autocompletion script for the " + name + " shell.\n\n" +
                   withProgram(info.loading, rootName));
  command->setArgs(ArgRule::none());
  command->addBoolFlag("no-descriptions", 0, false, "disable completion descriptions");
  // The handler runs after this function has returned, so it keeps its own copy of the shell.
  const Shell shell = info.shell;
  command->setHandler([shell](Command& self, const std::vector<std::string>&, Io& io) {
    // The flag switches descriptions off while completionScript's argument switches them on, hence
    // the negation.
    const bool descriptions = !self.getBool("no-descriptions");
    io.out << completionScript(shell, rootOf(self).name(), descriptions);
    return kExitSuccess;
  });
  return command;
}

}  // namespace

std::unique_ptr<Command> newCompletionCommand(const std::string& rootName) {
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  completion->setLong("Generate the autocompletion script for " + rootName +
                      " for the specified shell.\n"
                      "See each sub-command's help for details on how to use the generated "
                      "script.\n");
  completion->setArgs(ArgRule::none());
  // The completion command gets no handler of its own: alone it prints its help, and a word that
  // names no shell is reported by unknownCommandError.
  for (const ShellInfo& info : kShells) completion->addCommand(newShellCommand(info, rootName));
  return completion;
}

}  // namespace platform::cli
