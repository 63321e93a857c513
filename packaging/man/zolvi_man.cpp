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
.TP
.B ZOLVI_SOURCE_KEY
sync's source key when \-\-source\-key is not given.
.TP
.B ZOLVI_TARGET_KEY
The target key of migrate and sync when \-\-target\-key is not given.
.TP
.B SUPABASE_ACCESS_TOKEN
migrate's access token when \-\-source\-token is not given.
.PP
These three keep the secrets out of the process list; a flag given wins over its variable, and a
key or token given as a flag is overwritten in the process's argument memory once read.
migrate and sync read their URLs from their flags only.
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
