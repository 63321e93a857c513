#pragma once

// Ending a run cleanly when it is interrupted while a child works for it: by
// default SIGINT and SIGTERM end the program at once, leaving the child
// running and its files behind.

#ifndef _WIN32
#include <signal.h>
#endif
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::process {

// While a value lives, SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and
// the console closing) kill the child that `run` is waiting
// for (and reap it), remove `paths` in their order (each a file or an empty
// directory), and end the program with exit status 1; a signal that was
// ignored stays ignored. Dropping the value puts the previous handling back.
// One value at a time.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(std::vector<std::string> paths);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  std::vector<std::string> paths_;
#ifndef _WIN32
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
#endif
};

#ifdef _WIN32
// For `run`: the job object holding the child it waits for now, nullptr for none.
void noteRunningChild(void* job);
#else
// For `run`: the child it waits for now, 0 for none.
void noteRunningChild(pid_t pid);
#endif

}  // namespace platform::process
