// bench-zolvi-cloud: zolvi with the cloud Management API at a loopback
// server, for the benchmarks that measure `migrate`. The shipped program
// reads that API at its compiled address only; this one, never installed,
// takes the address as its first argument.
//
//   bench-zolvi-cloud MANAGEMENT_API_URL ARGS...

#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "cmd/services.hpp"
#include "platform/cli/command.hpp"
#include "platform/environment.hpp"
#include "platform/http/client.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench-zolvi-cloud MANAGEMENT_API_URL ARGS...\n";
    return 2;
  }
  platform::http::globalInit();
  const std::vector<std::string> args(argv + 2, argv + argc);
  const auto env = platform::Environment::current();
  platform::cli::Io io{std::cout, std::cerr, env};
  const zolvi::SystemServices system(env, argv[1]);
  const int status = zolvi::Execute(args, io, system.services());
  io.out.flush();
  return status;
}
