#pragma once

// Runs zolvi's command tree in the test's own process with an environment, a
// working directory and services of the test's choosing.

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "cmd/services.hpp"
#include "platform/environment.hpp"
#include "platform/http/client.hpp"
#include "support/fake_extractor.hpp"
#include "support/run.hpp"

namespace testsupport {

struct InProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The local time that warning lines carry in a test: 2024/03/05 07:08:09.
inline std::tm fixedLocalTime() {
  std::tm time{};
  time.tm_year = 124;
  time.tm_mon = 2;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  return time;
}

// Services for an in-process run: libcurl without any proxy (or with the
// settings given), the in-memory extractor, no Management API until the test
// names one (an empty base URL makes every request of it fail before
// sending), and a clock that stands still.
struct TestServices {
  TestServices() = default;
  explicit TestServices(platform::http::ClientSettings settings) : http(std::move(settings)) {}

  platform::http::Client http;
  FakeExtractor extractor;
  std::string managementApiUrl;
  platform::log::LocalTimeSource localTime = fixedLocalTime;
  std::function<void(std::string_view)> hideArgument;

  zolvi::Services services() const {
    return {http, extractor, managementApiUrl, localTime, hideArgument};
  }
};

inline InProcessResult runInProcess(const std::vector<std::string>& args,
                                    const zolvi::Services& services,
                                    std::vector<std::string> env = {},
                                    std::string workingDirectory = "/") {
  std::ostringstream out;
  std::ostringstream err;
  const platform::Environment environment(std::move(env), std::move(workingDirectory));
  platform::cli::Io io{out, err, environment};
  const int status = zolvi::Execute(args, io, services);
  return {status, out.str(), err.str()};
}

inline InProcessResult runInProcess(const std::vector<std::string>& args,
                                    const TestServices& services, std::vector<std::string> env = {},
                                    std::string workingDirectory = "/") {
  return runInProcess(args, services.services(), std::move(env), std::move(workingDirectory));
}

// With services that reach nothing but the servers named on the command line.
inline InProcessResult runInProcess(const std::vector<std::string>& args,
                                    std::vector<std::string> env = {},
                                    std::string workingDirectory = "/") {
  const TestServices services;
  return runInProcess(args, services, std::move(env), std::move(workingDirectory));
}

// runZolvi's counterpart in-process: the options' variables are the whole
// environment, their folder (else "/") the working directory; the standard
// input is not read by any command that runs this way.
inline RunResult runCommand(const std::vector<std::string>& args, const RunOptions& options,
                            const TestServices& services) {
  auto result = runInProcess(args, services, options.env, options.cwd.empty() ? "/" : options.cwd);
  return RunResult{result.status, std::move(result.out), std::move(result.err)};
}

inline RunResult runCommand(const std::vector<std::string>& args, const RunOptions& options = {}) {
  const TestServices services;
  return runCommand(args, options, services);
}

}  // namespace testsupport
