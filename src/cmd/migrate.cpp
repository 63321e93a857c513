#include "cmd/commands.hpp"

#include <ostream>

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong = R"(Download Edge Functions from Supabase official cloud service,
then deploy to self-hosted Supabase instance.

This command will:
1. Use Management API to list and download functions (requires Personal Access Token)
2. Automatically detect index.ts as entrypoint
3. Deploy to target self-hosted instance

Supports migrating a single function or all functions.

Prerequisites:
- Source project's Project Ref + Personal Access Token
- Target instance's service_role API key
- Deno installed locally (for parsing ESZIP format))";

constexpr const char* kExample = R"(  # Migrate all functions
  zolvi migrate --all \
    --source-ref abcdefghijklmnop \
    --source-token YOUR_PERSONAL_ACCESS_TOKEN \
    --target-key TARGET_KEY --target-url http://your-instance:8000

  # Migrate single function
  zolvi migrate -s my-function \
    --source-ref abcdefghijklmnop \
    --source-token YOUR_PERSONAL_ACCESS_TOKEN \
    --target-key TARGET_KEY --target-url http://your-instance:8000)";

}  // namespace

std::unique_ptr<Command> newMigrateCommand() {
  auto command = std::make_unique<Command>(
      "migrate", "Migrate functions from Supabase cloud to self-hosted instance");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addStringFlag("slug", 's', "", "Function slug (mutually exclusive with --all)");
  command->addBoolFlag("all", 0, false, "Migrate all functions (mutually exclusive with -s)");
  command->addStringFlag("source-ref", 0, "", "Source project's Project Reference ID (required)");
  command->addStringFlag("source-token", 0, "", "Personal Access Token (required)");
  command->addStringFlag("target-key", 0, "", "Target instance's API Key (required)");
  command->addStringFlag("target-url", 0, "", "Target instance's URL (required)");
  command->addStringFlag("name", 'n', "", "Function display name (only for single function)");
  for (const char* name : {"source-ref", "source-token", "target-key", "target-url"}) {
    command->markRequired(name);
  }
  // Exactly one of the two: at least one, and never both.
  command->markOneRequired({"slug", "all"});
  command->markMutuallyExclusive({"slug", "all"});
  command->setHandler(notAvailableYet);
  return command;
}

}  // namespace zolvi
