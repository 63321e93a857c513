// bench-peak: runs a program and records the peak resident set (VmHWM), the
// CPU time and the peak address space (VmPeak) of that process alone, not of
// the children it starts.
//
//   bench-peak OUTPUT PROGRAM [ARGS...]
//
// A wait status or getrusage() would report the largest of the program and
// every descendant it waited for, which says nothing of the program alone,
// so the program runs under ptrace and is stopped once as it exits, while its
// memory is still there to read: /proc/PID/status then holds its own VmHWM
// and VmPeak and /proc/PID/stat its own user and system time. Nothing else is
// traced; children run untraced. OUTPUT gets one line "PEAK_KIB CPU_MS
// ADDRESS_SPACE_KIB"; the exit status is the program's.

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// One "Vm...:" figure of /proc/PID/status in KiB, e.g. for the field "VmHWM:".
std::string statusKib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::to_string(std::stol(line.substr(field.size())));
  }
  return "";
}

// utime and stime, fields 14 and 15 of /proc/PID/stat, counted after the
// command name in parentheses, which may hold blanks.
std::string cpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index >= 14) ticks += std::stol(field);
  }
  return std::to_string(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

int exitStatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench-peak OUTPUT PROGRAM [ARGS...]\n";
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execvp(argv[2], argv + 2);  // stops with SIGTRAP once the new program is loaded
    std::perror("bench-peak: exec");
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) return exitStatusOf(status);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  std::string record;
  while (::waitpid(pid, &status, 0) == pid) {
    if (!WIFSTOPPED(status)) break;
    int signal = WSTOPSIG(status);
    if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
      record = statusKib(pid, "VmHWM:") + " " + cpuMs(pid) + " " + statusKib(pid, "VmPeak:");
      signal = 0;
    } else if (signal == SIGTRAP) {
      signal = 0;  // a trap of ours, never the program's
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  std::ofstream(argv[1]) << record << "\n";
  return exitStatusOf(status);
}
