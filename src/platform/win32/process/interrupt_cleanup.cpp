#include "platform/process/interrupt_cleanup.hpp"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/win32/wide.hpp"

namespace platform::process {
namespace {

// What the handler reads; it runs on a thread of its own that Windows starts.
std::atomic<HANDLE> runningJob{nullptr};
std::atomic<const std::vector<std::string>*> pathsToRemove{nullptr};

constexpr int kInterruptedStatus = 1;

BOOL WINAPI onInterrupt(DWORD /*event*/) {
  if (HANDLE job = runningJob.load(); job != nullptr) {
    // Ending the job ends the child and everything it started; the handles
    // close with this process.
    ::TerminateJobObject(job, kInterruptedStatus);
  }
  if (const auto* paths = pathsToRemove.load(); paths != nullptr) {
    for (const std::string& path : *paths) {
      const std::wstring wide = win32::toWide(path);
      // The child's handles may still be closing: a few tries, not one.
      for (int attempt = 0; attempt < 50; ++attempt) {
        if (::DeleteFileW(wide.c_str()) || ::RemoveDirectoryW(wide.c_str())) break;
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) break;
        ::Sleep(20);
      }
    }
  }
  std::_Exit(kInterruptedStatus);
}

}  // namespace

InterruptCleanup::InterruptCleanup(std::vector<std::string> paths) : paths_(std::move(paths)) {
  pathsToRemove.store(&paths_);
  ::SetConsoleCtrlHandler(onInterrupt, TRUE);
}

InterruptCleanup::~InterruptCleanup() {
  ::SetConsoleCtrlHandler(onInterrupt, FALSE);
  pathsToRemove.store(nullptr);
}

void noteRunningChild(void* job) { runningJob.store(static_cast<HANDLE>(job)); }

}  // namespace platform::process
