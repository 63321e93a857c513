#pragma once

// Runs build/zolvi-instance as a background process, the way a user starts it:
// on a free port (--port 0) unless it serves none, with the key in
// ZOLVI_INSTANCE_KEY and the given data directory. The URL is read from its
// first line of standard output; its standard error (the access log) goes to
// a file that log() reads.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace testsupport {

struct InstanceSettings {
  std::string dataDir;
  std::string key;                         // empty: ZOLVI_INSTANCE_KEY is left unset
  std::vector<std::string> extraArgs;      // appended after --port 0 --data DIR
  std::vector<std::string> extraEnv = {};  // "NAME=VALUE" entries added
  std::string binary = {};                 // empty: instanceBinary()
  // False for a process that serves no port (a follower without --port):
  // no --port 0 then, and start() returns once it runs, without a URL.
  bool listens = true;
};

class InstanceProcess {
 public:
  // Starts the instance and waits until it has printed its URL. Fails when it
  // could not be started or ended before listening (the error then carries
  // its exit status and standard error).
  static platform::Result<std::unique_ptr<InstanceProcess>> start(const InstanceSettings& settings);

  ~InstanceProcess();  // stops the process if it still runs
  InstanceProcess(const InstanceProcess&) = delete;
  InstanceProcess& operator=(const InstanceProcess&) = delete;

  // "http://127.0.0.1:PORT"; empty for a process that serves no port.
  const std::string& url() const { return url_; }
  pid_t pid() const { return pid_; }

  // Sends `signal` and waits. Returns the exit status, or 128 plus the signal
  // number when a signal ended the process.
  int stopWith(int signal);
  int terminate();  // SIGTERM
  int kill();       // SIGKILL, as in a crash

  std::string log() const;  // what the process wrote to standard error so far

 private:
  InstanceProcess(pid_t pid, int stdoutFd, std::string logPath)
      : pid_(pid), stdoutFd_(stdoutFd), logPath_(std::move(logPath)) {}

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string logPath_;
  std::string url_;
};

std::string instanceBinary();

}  // namespace testsupport
