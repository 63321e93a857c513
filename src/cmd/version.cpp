#include "cmd/commands.hpp"

#include <ostream>
#include <string_view>

// The build passes both: the version from project(VERSION), the date of the build.
#ifndef ZOLVI_VERSION
#error "ZOLVI_VERSION is defined by CMakeLists.txt from project(VERSION)"
#endif
#ifndef ZOLVI_BUILD_DATE
#error "ZOLVI_BUILD_DATE is defined by CMakeLists.txt (today's date unless given)"
#endif

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr std::string_view kVersion = ZOLVI_VERSION;
constexpr std::string_view kBuildDate = ZOLVI_BUILD_DATE;

}  // namespace

std::unique_ptr<Command> newVersionCommand() {
  auto command = std::make_unique<Command>("version", "Show version information");
  command->setLong("Display the current version of zolvi.");
  command->setHandler(runVersion);
  return command;
}

// Handler.

int runVersion(Command& /*cmd*/, const std::vector<std::string>& /*args*/, Io& io) {
  io.out << "zolvi version " << kVersion << " (built at " << kBuildDate << ")\n";
  io.out << "Orvel Supabase Edge Functions Management Tool\n";
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
