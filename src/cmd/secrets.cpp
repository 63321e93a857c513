#include "cmd/commands.hpp"

#include <ostream>

#include "client/perform.hpp"

namespace zolvi {
namespace {

using platform::cli::Command;

// The second line holds a single tab, as the help screen has always shown it.
constexpr const char* kLong =
    "Manage secrets for your Supabase Edge Functions.\n"
    "\t\n"
    "Secrets are encrypted environment variables that are available to your functions at "
    "runtime.";

}  // namespace

// No handler: `zolvi secrets` shows its help screen.
std::unique_ptr<Command> newSecretsCommand(const Services& services) {
  auto command = std::make_unique<Command>("secrets", "Manage Edge Function secrets");
  command->setLong(kLong);
  command->addCommand(newSecretsListCommand(services));
  command->addCommand(newSecretsSetCommand(services));
  command->addCommand(newSecretsUnsetCommand(services));
  return command;
}

bool secretsChangeSucceeded(std::ostream& out, const platform::Result<client::Response>& result,
                            std::string_view verb) {
  if (!result) {
    out << "❌ Failed to " << verb << " secrets: " << result.error().message << "\n";
    return false;
  }
  if (result->status != 200 && result->status != 201) {
    out << "❌ Failed to " << verb << " secrets (status " << result->status << ")\n"
        << result->body << "\n";
    return false;
  }
  return true;
}

}  // namespace zolvi
