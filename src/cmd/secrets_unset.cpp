#include "cmd/commands.hpp"

#include <ostream>

namespace zolvi {
namespace {

using platform::cli::ArgRule;
using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong = R"(Delete one or more secrets from your Edge Functions.

Specify one or more secret names to delete.)";

constexpr const char* kExample = R"(  # Delete a single secret
  zolvi secrets unset DATABASE_URL

  # Delete multiple secrets
  zolvi secrets unset API_KEY API_SECRET DATABASE_URL)";

}  // namespace

std::unique_ptr<Command> newSecretsUnsetCommand() {
  auto command = std::make_unique<Command>("unset [NAME...]", "Delete one or more secrets");
  command->setLong(kLong);
  command->setExample(kExample);
  command->setArgs(ArgRule::minimum(1));
  command->setHandler(notAvailableYet);
  return command;
}

}  // namespace zolvi
