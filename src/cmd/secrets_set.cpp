#include "cmd/commands.hpp"

#include <ostream>

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong = R"(Set one or more secrets for your Edge Functions.

You can specify secrets directly as NAME=VALUE pairs or load them from a file using --env-file.)";

constexpr const char* kExample = R"(  # Set a single secret
  zolvi secrets set DATABASE_URL=postgresql://user:password@localhost:5432/mydb

  # Set multiple secrets
  zolvi secrets set API_KEY=sk_test_123 API_SECRET=secret_456

  # Load secrets from a file
  zolvi secrets set --env-file .env.production

  # Combine both methods
  zolvi secrets set API_KEY=sk_test_123 --env-file .env.production)";

}  // namespace

std::unique_ptr<Command> newSecretsSetCommand() {
  auto command = std::make_unique<Command>("set [NAME=VALUE...]", "Set one or more secrets");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addStringFlag("env-file", 0, "",
                         "Path to file containing environment variables (NAME=VALUE format)");
  command->setHandler(notAvailableYet);
  return command;
}

}  // namespace zolvi
