#pragma once

// Runs a program from an argument vector (never through a shell), feeding its
// standard input from memory and capturing standard output and error.

#include <chrono>
#include <cstddef>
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
  // Bounds on a child that may be hostile or stuck; absent means none. A
  // child that runs past `timeLimit` or writes more than `maxOutput` bytes to
  // standard output is killed (SIGKILL), and the outcome says why.
  std::optional<std::chrono::milliseconds> timeLimit;
  std::optional<std::size_t> maxOutput;
  // Only the last this many bytes of standard error are kept.
  std::optional<std::size_t> maxErrorTail;
};

struct Outcome {
  int exitCode = -1;  // -1 when the program was ended by a signal
  int signal = 0;     // the signal that ended it, 0 otherwise
  std::string out;
  std::string err;
  bool timedOut = false;        // killed for running past Options::timeLimit
  bool outputTooLarge = false;  // killed for writing more than Options::maxOutput
  bool errorCut = false;        // `err` holds only the tail of what was written
};

// Starts `argv[0]` (looked up on the search path when it has no slash), waits
// for it and returns what it printed. While it runs, an InterruptCleanup
// (interrupt_cleanup.hpp) knows it and ends it on SIGINT or SIGTERM. Errors only when it cannot be
// found, started or watched. The input's memory is given back as soon as the child has taken all of
// it, before most of its output has arrived.
Result<Outcome> run(const std::vector<std::string>& argv, Options options = {});

// The system's description of a signal that ended a child ("Killed").
std::string signalName(int signal);

}  // namespace platform::process
