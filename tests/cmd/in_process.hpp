#pragma once

// Runs zolvi's command tree in the test's own process with an environment and
// a working directory of the test's choosing.

#include <sstream>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "platform/environment.hpp"

namespace testsupport {

struct InProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline InProcessResult runInProcess(const std::vector<std::string>& args,
                                    std::vector<std::string> env = {},
                                    std::string workingDirectory = "/") {
  std::ostringstream out;
  std::ostringstream err;
  const platform::Environment environment(std::move(env), std::move(workingDirectory));
  platform::cli::Io io{out, err, environment};
  const int status = zolvi::Execute(args, io);
  return {status, out.str(), err.str()};
}

}  // namespace testsupport
