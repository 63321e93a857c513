#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/services.hpp"
#include "platform/cli/command.hpp"

namespace zolvi {

// zolvi's command tree, every node with its flags, texts and handler; the
// `help` and `completion` commands are attached when a command line runs.
// The handlers run with `services`, which must outlive the tree.
std::unique_ptr<platform::cli::Command> newRootCommand(const Services& services);

// Builds zolvi's command tree and runs one command line (without the program
// name) against it: its streams and environment come in `io`, everything else
// it reaches outside the process in `services`. Returns the exit status: 0 on
// success, 1 on any failure.
int Execute(const std::vector<std::string>& args, platform::cli::Io& io, const Services& services);

}  // namespace zolvi
