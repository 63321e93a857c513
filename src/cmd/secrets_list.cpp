#include "cmd/commands.hpp"

#include <ostream>

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong = R"(List all secrets for your Edge Functions.

Note: Secret values are displayed as SHA256 hashes for security purposes.)";

constexpr const char* kExample = R"(  # List all secrets
  zolvi secrets list)";

}  // namespace

std::unique_ptr<Command> newSecretsListCommand() {
  auto command = std::make_unique<Command>("list", "List all secrets");
  command->setLong(kLong);
  command->setExample(kExample);
  command->setHandler(notAvailableYet);
  return command;
}

}  // namespace zolvi
