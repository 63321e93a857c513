#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.hpp"
#include "platform/cli/command.hpp"
#include "platform/environment.hpp"
#include "platform/http/client.hpp"

int main(int argc, char** argv) {
  // Freed file buffers of a deploy go back to the system at once instead of piling up in the heap.
  mallopt(M_MMAP_THRESHOLD, 16 * 1024);
  platform::http::globalInit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto env = platform::Environment::current();
  platform::cli::Io io{std::cout, std::cerr, env};
  return zolvi::Execute(args, io);
}
