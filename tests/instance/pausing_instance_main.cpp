// zolvi-instance for the crash test: when ZOLVI_TEST_SWAP_MARKER names a file
// that does not exist yet, the first deploy that has built its new folder
// creates that file and waits there instead of swapping the folder in, so
// that the test can kill the process in exactly that moment. The program
// that ships has no such hook; this one exists only in the test build.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "instance/program.hpp"

namespace {

// Far longer than the test needs to see the marker and kill the process;
// only a test that failed before killing waits this out.
constexpr std::chrono::seconds kPauseGuard{60};

void pauseOnce(const std::string& marker) {
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;  // paused once already
  ::close(fd);
  std::this_thread::sleep_for(kPauseGuard);
}

}  // namespace

int main(int argc, char** argv) {
  zolvi::instance::ProgramHooks hooks;
  if (const char* marker = std::getenv("ZOLVI_TEST_SWAP_MARKER")) {
    hooks.beforeSwap = [path = std::string(marker)](std::string_view) { pauseOnce(path); };
  }
  return zolvi::instance::runInstance(argc, argv, hooks);
}
