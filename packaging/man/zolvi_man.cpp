// Writes zolvi's manual page from its command tree: every command's help screen
// as the program shows it, so the page cannot drift from the screens.
//
//   zolvi-man VERSION DATE > zolvi.1

#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "platform/cli/builtins.hpp"
#include "platform/cli/command_impl.hpp"
#include "roff.hpp"

namespace {

using platform::cli::Command;

constexpr const char* kClosingSections = R"(.SH ENVIRONMENT
.TP
.B SUPABASE_API_KEY
The instance's API key; wins over \-\-key and .env.
.TP
.B SUPABASE_API_URL
The instance's URL; wins over \-\-url and .env.
.PP
migrate and sync read keys, token and URLs from their flags only.
.SH FILES
.TP
.I .env
NAME=VALUE lines in the working directory, read for SUPABASE_API_KEY and SUPABASE_API_URL.
.TP
.I supabase/functions/<name>, supabase/functions/_shared
What deploy uploads by default.
.SH EXIT STATUS
0 when the command completed (help screens included), 1 on any failure.
.SH SEE ALSO
.BR zolvi\-instance (1)
)";

// Every command a user can run, depth first in the order help lists them.
void collect(Command& command, std::vector<Command*>& out) {
  for (Command* child : command.commands()) {
    if (!platform::cli::isAvailable(*child) && !child->impl().isHelpCommand) continue;
    out.push_back(child);
    collect(*child, out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zolvi-man VERSION DATE\n";
    return 2;
  }
  // The help screens only: no handler runs.
  const zolvi::SystemServices system(platform::Environment::current(), "");
  const auto root = zolvi::newRootCommand(system.services());
  platform::cli::attachBuiltins(*root, {});
  std::vector<Command*> commands;
  collect(*root, commands);

  std::cout << packaging::roffTitle("zolvi", argv[2], argv[1]) << ".SH NAME\nzolvi \\- "
            << packaging::roffLiteral(root->impl().shortDescription) << ".SH SYNOPSIS\n.B zolvi\n"
            << ".I command\n.RI [ flags ]\n.SH DESCRIPTION\n"
            << packaging::roffBlock(root->helpText()) << ".SH COMMANDS\n";
  for (Command* command : commands) {
    std::cout << ".SS \"" << command->commandPath() << "\"\n"
              << packaging::roffBlock(command->helpText());
  }
  std::cout << kClosingSections;
  return std::cout.good() ? 0 : 1;
}
