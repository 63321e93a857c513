#include "cmd/commands.hpp"

#include <ostream>

#include "client/secrets.hpp"
#include "cmd/settings.hpp"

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

std::unique_ptr<Command> newSecretsUnsetCommand(const Services& services) {
  auto command = std::make_unique<Command>("unset [NAME...]", "Delete one or more secrets");
  command->setLong(kLong);
  command->setExample(kExample);
  command->setArgs(ArgRule::minimum(1));
  command->setHandler(withServices(runSecretsUnset, services));
  return command;
}

// Handler.

// The names go out exactly as given: an instance may hold names that `secrets
// set` would refuse today, and they must stay removable.
int runSecretsUnset(Command& command, const std::vector<std::string>& args, Io& io,
                    const Services& services) {
  auto& out = io.out;
  auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const auto client = client::NewSecretsClient(services.http, std::move(*settings));

  out << "🗑️  Deleting " << args.size() << " secret(s):\n";
  for (const auto& name : args) out << "   - " << name << "\n";
  if (!secretsChangeSucceeded(out, client.DeleteSecrets(args), "delete")) {
    return platform::cli::kExitFailure;
  }
  out << "✅ Secrets deleted successfully!\n";
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
