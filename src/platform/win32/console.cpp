#include "platform/console.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/text/ascii.hpp"
#include "platform/win32/wide.hpp"

namespace platform {
namespace {

// The entry of process `id` in a snapshot of all processes.
std::optional<PROCESSENTRY32W> processEntry(HANDLE snapshot, DWORD id) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == id) return entry;
  }
  return std::nullopt;
}

// The executable name of the parent process, or nothing when it is unknown.
std::optional<std::string> parentExecutable() {
  const win32::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return std::nullopt;
  const auto self = processEntry(snapshot.get(), ::GetCurrentProcessId());
  if (!self) return std::nullopt;
  const auto parent = processEntry(snapshot.get(), self->th32ParentProcessID);
  if (!parent) return std::nullopt;
  return win32::toUtf8(parent->szExeFile);
}

}  // namespace

void useBinaryStandardStreams() {
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);
}

bool noticeStartFromDesktop(std::ostream& err) {
  const auto parent = parentExecutable();
  if (!parent || *parent != "explorer.exe") return false;
  err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
  err.flush();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return true;
}

}  // namespace platform
