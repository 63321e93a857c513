#include "platform/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/interrupt_cleanup.hpp"
#include "platform/unique_fd.hpp"

namespace platform::process {
namespace {

using Fd = UniqueFd;

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return std::unexpected(systemError("failed to create pipe", errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Pipes hold 64 KiB by default, so a child that writes megabytes (or reads
// them) wakes us up for every 64 KiB. A larger pipe costs nothing until it
// is filled; where the system refuses the size, the default stays.
constexpr int kPipeBytes = 1 << 20;
void widen(const Fd& end) { ::fcntl(end.get(), F_SETPIPE_SZ, kPipeBytes); }

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  explicit SpawnAttributes(const sigset_t& childMask) {
    posix_spawnattr_init(&attributes_);
    posix_spawnattr_setsigmask(&attributes_, &childMask);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Blocks SIGINT and SIGTERM for the calling thread while it lives.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
  const sigset_t& previousMask() const { return previous_; }

 private:
  sigset_t previous_{};
};

std::vector<char*> cStrings(const std::vector<std::string>& items) {
  std::vector<char*> result;
  result.reserve(items.size() + 1);
  for (const auto& item : items) result.push_back(const_cast<char*>(item.c_str()));
  result.push_back(nullptr);
  return result;
}

// A write into a pipe whose reader has gone raises SIGPIPE; this keeps the
// signal blocked for the calling thread and discards one that became pending.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pipeSet;
      sigemptyset(&pipeSet);
      sigaddset(&pipeSet, SIGPIPE);
      const timespec zero{};
      while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t oldMask_{};
  bool wasPending_ = false;
};

// Writes what the pipe takes of the rest of `data`; closes the pipe once all
// of it is written or the child stopped reading.
void feed(Fd& input, std::string& data, std::size_t& written) {
  const ssize_t n = ::write(input.get(), data.data() + written, data.size() - written);
  if (n > 0) written += static_cast<std::size_t>(n);
  if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == data.size()) {
    input.reset();
    std::string().swap(data);
  }
}

// Appends what the pipe holds to `sink`; closes the pipe at its end or on an error.
void drain(Fd& reader, std::string& sink, char* buffer, std::size_t capacity) {
  const ssize_t n = ::read(reader.get(), buffer, capacity);
  if (n > 0) {
    sink.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    reader.reset();
  }
}

// Keeps the last `tail` bytes of `text`; trimming only once it has grown to
// twice that keeps the cost of the copies linear.
void keepTail(std::string& text, std::size_t tail, bool always, bool& cut) {
  if (text.size() <= tail || (!always && text.size() < 2 * tail)) return;
  text.erase(0, text.size() - tail);
  cut = true;
}

using Clock = std::chrono::steady_clock;

// Milliseconds for poll until the deadline (-1: none), at least 0.
int pollTimeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

struct Streams {
  Fd& input;
  Fd& output;
  Fd& errors;
};

// Feeds standard input and drains both outputs until all three are closed, so
// a child that writes a lot before reading never deadlocks against us. Stops
// early, with the reason in `outcome`, when the child passes a bound.
Result<void> exchange(Streams streams, Options& options,
                      const std::optional<Clock::time_point>& deadline, Outcome& outcome) {
  auto& [input, output, errors] = streams;
  std::string& data = options.input;
  if (data.empty()) input.reset();
  if (input.get() >= 0) ::fcntl(input.get(), F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  std::vector<char> buffer(kPipeBytes);
  while (input.get() >= 0 || output.get() >= 0 || errors.get() >= 0) {
    pollfd fds[3] = {
        {input.get(), POLLOUT, 0}, {output.get(), POLLIN, 0}, {errors.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, pollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("failed to wait for process output", errno));
    }
    if (deadline && Clock::now() >= *deadline) {
      outcome.timedOut = true;
      return {};
    }
    if (fds[0].revents != 0) feed(input, data, written);
    if (fds[1].revents != 0) drain(output, outcome.out, buffer.data(), buffer.size());
    if (fds[2].revents != 0) drain(errors, outcome.err, buffer.data(), buffer.size());
    if (options.maxOutput && outcome.out.size() > *options.maxOutput) {
      outcome.outputTooLarge = true;
      return {};
    }
    if (options.maxErrorTail) keepTail(outcome.err, *options.maxErrorTail, false, outcome.errorCut);
  }
  return {};
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The first executable regular file of that name in the directories, as a
// shell would find it.
Result<std::string> findProgram(const std::string& name, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    std::string candidate = dir;
    if (!candidate.empty() && !candidate.ends_with('/')) candidate += '/';
    candidate += name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return fail("failed to start " + name + ": executable file not found in the search path");
}

// True once the child has ended (its status in `status`), false when the
// deadline came first; a child that closed its outputs may still run on.
// The ended child is first only looked at: while it is not reaped its pid
// cannot go to another process, so the interrupt handler forgets it before
// the reaping, never after.
Result<bool> endedBy(pid_t pid, const std::optional<Clock::time_point>& deadline, int& status) {
  constexpr auto kPause = std::chrono::milliseconds(10);
  while (true) {
    siginfo_t info{};
    const int looked = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                                WEXITED | WNOWAIT | (deadline ? WNOHANG : 0));
    if (looked == 0 && info.si_pid == pid) {
      noteRunningChild(0);
      pid_t reaped = -1;
      while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (reaped == pid) return true;
      return std::unexpected(systemError("failed to wait for process", errno));
    }
    if (looked < 0 && errno != EINTR) {
      return std::unexpected(systemError("failed to wait for process", errno));
    }
    if (deadline && Clock::now() >= *deadline) return false;
    if (deadline) std::this_thread::sleep_for(kPause);
  }
}

Result<void> waitFor(pid_t pid, const std::optional<Clock::time_point>& deadline,
                     Outcome& outcome) {
  int status = 0;
  auto ended = endedBy(pid, deadline, status);
  if (!ended) return std::unexpected(ended.error());
  if (!*ended) {
    outcome.timedOut = true;
    ::kill(pid, SIGKILL);
    if (auto killed = endedBy(pid, std::nullopt, status); !killed) {
      return std::unexpected(killed.error());
    }
  }
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return {};
}

}  // namespace

std::string signalName(int signal) { return ::strsignal(signal); }

Result<Outcome> run(const std::vector<std::string>& argv, Options options) {
  if (argv.empty()) return fail("no program to run");
  std::string program = argv[0];
  if (options.searchPath && program.find('/') == std::string::npos) {
    auto found = findProgram(program, *options.searchPath);
    if (!found) return std::unexpected(found.error());
    program = std::move(*found);
  }
  auto input = makePipe();
  auto output = makePipe();
  auto errors = makePipe();
  if (!input) return std::unexpected(input.error());
  if (!output) return std::unexpected(output.error());
  if (!errors) return std::unexpected(errors.error());
  widen(input->write);
  widen(output->read);

  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), input->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), output->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), errors->write.get(), STDERR_FILENO);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory.c_str());
  }

  auto args = cStrings(argv);
  std::vector<char*> env;
  if (options.environment) env = cStrings(*options.environment);
  pid_t pid = 0;
  int spawnError = 0;
  {
    // An interrupt is held back until the child is known to the handler
    // that ends it; the child itself starts with our usual signal mask.
    const InterruptsHeld held;
    SpawnAttributes attributes(held.previousMask());
    spawnError = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), args.data(),
                                options.environment ? env.data() : environ);
    if (spawnError == 0) noteRunningChild(pid);
  }
  input->read.reset();
  output->write.reset();
  errors->write.reset();
  if (spawnError != 0) {
    return std::unexpected(systemError("failed to start " + argv[0], spawnError));
  }

  Outcome outcome;
  SigpipeGuard guard;
  std::optional<Clock::time_point> deadline;
  if (options.timeLimit) deadline = Clock::now() + *options.timeLimit;
  auto exchanged = exchange({input->write, output->read, errors->read}, options, deadline, outcome);
  if (!exchanged || outcome.timedOut || outcome.outputTooLarge) ::kill(pid, SIGKILL);
  auto waited = waitFor(pid, deadline, outcome);
  noteRunningChild(0);  // also when waiting failed
  if (options.maxErrorTail) keepTail(outcome.err, *options.maxErrorTail, true, outcome.errorCut);
  if (!exchanged) return std::unexpected(exchanged.error());
  if (!waited) return std::unexpected(waited.error());
  return outcome;
}

}  // namespace platform::process
