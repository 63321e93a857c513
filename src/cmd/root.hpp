#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cli/command.hpp"

namespace zolvi {

// zolvi's command tree, every node with its flags, texts and handler; the
// `help` and `completion` commands are attached when a command line runs.
std::unique_ptr<platform::cli::Command> newRootCommand();

// Builds zolvi's command tree and runs one command line (without the program
// name) against it. Returns the exit status: 0 on success, 1 on any failure.
int Execute(const std::vector<std::string>& args, platform::cli::Io& io);

}  // namespace zolvi
