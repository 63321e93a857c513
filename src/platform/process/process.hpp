#pragma once

// Runs a program from an argument vector (never through a shell), feeding its
// standard input from memory and capturing standard output and error.

#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform::process {

struct Options {
  // Full environment as "NAME=VALUE" entries; absent means the caller's own.
  std::optional<std::vector<std::string>> environment;
  std::string workingDirectory;  // empty: the caller's
  // Directories searched, in order, for a program named without a slash;
  // absent means the caller's own PATH.
  std::optional<std::vector<std::string>> searchPath;
  std::string input;  // written to standard input, which is then closed
};

struct Outcome {
  int exitCode = -1;  // -1 when the program was ended by a signal
  int signal = 0;     // the signal that ended it, 0 otherwise
  std::string out;
  std::string err;
};

// Starts `argv[0]` (looked up on the search path when it has no slash), waits
// for it and returns what it printed. Errors only when it cannot be found,
// started or watched. The input's memory is given back as soon as the child
// has taken all of it, before most of its output has arrived.
Result<Outcome> run(const std::vector<std::string>& argv, Options options = {});

}  // namespace platform::process
