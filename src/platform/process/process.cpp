#include "platform/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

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

// Feeds standard input and drains both outputs until all three are closed, so
// a child that writes a lot before reading never deadlocks against us.
Result<void> exchange(Fd& input, Fd& output, Fd& errors, std::string& data, Outcome& outcome) {
  if (data.empty()) input.reset();
  if (input.get() >= 0) ::fcntl(input.get(), F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  std::vector<char> buffer(kPipeBytes);
  while (input.get() >= 0 || output.get() >= 0 || errors.get() >= 0) {
    pollfd fds[3] = {
        {input.get(), POLLOUT, 0}, {output.get(), POLLIN, 0}, {errors.get(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("failed to wait for process output", errno));
    }
    if (fds[0].revents != 0) feed(input, data, written);
    if (fds[1].revents != 0) drain(output, outcome.out, buffer.data(), buffer.size());
    if (fds[2].revents != 0) drain(errors, outcome.err, buffer.data(), buffer.size());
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

Result<void> waitFor(pid_t pid, Outcome& outcome) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(systemError("failed to wait for process", errno));
  }
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return {};
}

}  // namespace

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
  const int spawnError = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, args.data(),
                                        options.environment ? env.data() : environ);
  input->read.reset();
  output->write.reset();
  errors->write.reset();
  if (spawnError != 0) {
    return std::unexpected(systemError("failed to start " + argv[0], spawnError));
  }

  Outcome outcome;
  SigpipeGuard guard;
  auto exchanged = exchange(input->write, output->read, errors->read, options.input, outcome);
  auto waited = waitFor(pid, outcome);
  if (!exchanged) return std::unexpected(exchanged.error());
  if (!waited) return std::unexpected(waited.error());
  return outcome;
}

}  // namespace platform::process
