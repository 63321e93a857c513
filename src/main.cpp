#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "client/management_url.hpp"
#include "cmd/root.hpp"
#include "cmd/services.hpp"
#include "platform/cli/command.hpp"
#include "platform/cli/hide_argument.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/http/client.hpp"
#include "platform/text/visible_controls.hpp"

int main(int argc, char** argv) {
  platform::useBinaryStandardStreams();
  if (platform::noticeStartFromDesktop(std::cerr)) return 1;
  platform::http::globalInit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto env = platform::Environment::current();

  // On a terminal, text from a server must not drive the terminal; scripts
  // and pipes get every byte as it is.
  std::optional<platform::text::VisibleControlsBuf> visible;
  std::ostream terminal(nullptr);
  if (::isatty(STDOUT_FILENO) == 1) {
    visible.emplace(*std::cout.rdbuf());
    terminal.rdbuf(&*visible);
  }
  platform::cli::Io io{visible ? terminal : std::cout, std::cerr, env};
  // The Management API's address is the compiled one: no run changes it.
  // Keys and tokens of the command line leave the process list once the
  // command has read them; `args` keeps the run's own copy.
  const zolvi::SystemServices system(env, std::string(zolvi::client::managementApiUrl()),
                                     [argc, argv](std::string_view value) {
                                       platform::cli::hideArgumentValue(argc, argv, value);
                                     });
  const int status = zolvi::Execute(args, io, system.services());
  io.out.flush();
  return status;
}
