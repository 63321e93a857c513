#include "platform/process/interrupt_cleanup.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace platform::process {
namespace {

// What the handler reads. Everything it calls is async-signal-safe.
std::atomic<pid_t> runningChild{0};
std::atomic<const std::vector<std::string>*> pathsToRemove{nullptr};

constexpr int kInterruptedStatus = 1;

extern "C" void onInterrupt(int /*signal*/) {
  if (const pid_t child = runningChild.load(); child > 0) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (const auto* paths = pathsToRemove.load(); paths != nullptr) {
    for (const std::string& path : *paths) {
      if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
    }
  }
  ::_exit(kInterruptedStatus);
}

// A signal that the program was started with ignored (a background job of a
// script ignores SIGINT) stays ignored, as for any program.
void install(int signal, const struct sigaction& action, struct sigaction& previous) {
  ::sigaction(signal, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
}

}  // namespace

InterruptCleanup::InterruptCleanup(std::vector<std::string> paths) : paths_(std::move(paths)) {
  pathsToRemove.store(&paths_);
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // One handler run at a time: the second signal waits for the first to end.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  install(SIGINT, action, previousInt_);
  install(SIGTERM, action, previousTerm_);
}

InterruptCleanup::~InterruptCleanup() {
  ::sigaction(SIGINT, &previousInt_, nullptr);
  ::sigaction(SIGTERM, &previousTerm_, nullptr);
  pathsToRemove.store(nullptr);
}

void noteRunningChild(pid_t pid) { runningChild.store(pid); }

}  // namespace platform::process
