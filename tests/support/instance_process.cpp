/*
 * Spawns an instance binary and wraps the child in an object that owns its process id, the read
 * end of its output pipe and its log file. start() builds the arguments and environment, spawns,
 * and then blocks until the first line arrives on the pipe, which becomes the URL. A child that
 * gives no such line is killed, and its status and log go into the error. The destructor,
 * terminate() and kill() all pass through stopWith(), which reaps the child and clears pid_.
 */
#include "support/instance_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/files.hpp"

namespace testsupport {
namespace {

// A guard against a process that never answers, not a measure of speed.
constexpr int kStartupGuardMs = 30000;
// The "=" belongs to the constant: the prefix test then matches this variable alone and not a
// longer name, and appending the key gives a whole entry.
constexpr char kKeyVariable[] = "ZOLVI_INSTANCE_KEY=";

// Reads errno, so it has to be called straight after the call that failed.
platform::Error systemError(const std::string& what) {
  return platform::Error{what + ": " + std::strerror(errno)};
}

// A key inherited from the test run is dropped first; an empty `key` thus leaves the variable
// unset in the child.
std::vector<std::string> childEnvironment(const std::string& key) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with(kKeyVariable)) env.emplace_back(*entry);
  }
  if (!key.empty()) env.push_back(kKeyVariable + key);
  return env;
}

// The pointers lead into the strings of `items`, which must outlive them unchanged. The extra slot
// holds the null that ends an argv or envp array.
std::vector<char*> cStrings(std::vector<std::string>& items) {
  std::vector<char*> pointers;
  pointers.reserve(items.size() + 1);
  for (auto& item : items) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads standard output up to the first line break; empty at end of file.
platform::Result<std::string> readFirstLine(int fd) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, kStartupGuardMs);
    if (ready == 0) return platform::fail("zolvi-instance printed no URL");
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(systemError("poll failed"));
    char buffer[256];
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::string();
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line.substr(0, line.find('\n'));
}

// A death by signal is told apart as in a shell: SIGKILL (9) gives 137, while exit(3) gives 3.
int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

std::string instanceBinary() { return ZOLVI_INSTANCE_BINARY; }

platform::Result<std::unique_ptr<InstanceProcess>> InstanceProcess::start(
    const InstanceSettings& settings) {
  std::string logPath = (std::filesystem::temp_directory_path() / "zolvi-instance-XXXXXX").string();
  // mkstemp writes the final name into logPath itself. Its descriptor is not needed, since the
  // child opens the file by that name.
  const int logFd = ::mkstemp(logPath.data());
  if (logFd < 0) return std::unexpected(systemError("cannot create the log file"));
  ::close(logFd);
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; only the copy that dup2 makes as standard
  // output survives the exec.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(systemError("cannot create a pipe"));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_APPEND,
                                   0);
  std::vector<std::string> argv{settings.binary.empty() ? instanceBinary() : settings.binary};
  if (settings.listens) argv.insert(argv.end(), {"--port", "0"});
  argv.insert(argv.end(), {"--data", settings.dataDir});
  argv.insert(argv.end(), settings.extraArgs.begin(), settings.extraArgs.end());
  auto env = childEnvironment(settings.key);
  env.insert(env.end(), settings.extraEnv.begin(), settings.extraEnv.end());
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cStrings(argv).data(),
                                    cStrings(env).data());
  // The parent's write end has to go too: while it is open, a child that died would never show up
  // as end of file in readFirstLine().
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::unlink(logPath.c_str());
    return platform::fail("cannot start " + argv[0] + ": " + std::strerror(spawned));
  }

  // From here the object owns the child, the pipe and the log file, so each return below cleans up
  // through the destructor.
  std::unique_ptr<InstanceProcess> process(new InstanceProcess(pid, out[0], logPath));
  if (!settings.listens) return process;
  auto line = readFirstLine(out[0]);
  if (!line || line->empty()) {
    const std::string reason = line ? "it ended before listening" : line.error().message;
    // A child that has already exited keeps its own status, as SIGKILL changes nothing for it.
    // Reading the log only after this wait gets all the child wrote.
    const int status = process->kill();
    return platform::fail("zolvi-instance did not start (" + reason + ", status " +
                          std::to_string(status) + "): " + process->log());
  }
  process->url_ = *line;
  return process;
}

InstanceProcess::~InstanceProcess() {
  if (pid_ > 0) terminate();
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  ::unlink(logPath_.c_str());
}

int InstanceProcess::terminate() { return stopWith(SIGTERM); }
int InstanceProcess::kill() { return stopWith(SIGKILL); }

int InstanceProcess::stopWith(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  // A process a test stopped (SIGSTOP) takes the signal only once it runs.
  if (signal != SIGKILL) ::kill(pid_, SIGCONT);
  const int status = waitFor(pid_);
  // The system may reuse a reaped pid, so a second call must find -1 here and send nothing.
  pid_ = -1;
  return status;
}

std::string InstanceProcess::log() const { return readFile(logPath_); }

}  // namespace testsupport
