#include "cmd/commands.hpp"

#include <ostream>

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong =
    R"(Sync Edge Functions from one self-hosted Supabase instance to another.

This command will:
1. List and download functions from source self-hosted instance
2. Automatically detect index.ts as entrypoint
3. Deploy to target self-hosted instance

Supports syncing a single function or all functions.

Prerequisites:
- Source instance's service_role API key and URL
- Target instance's service_role API key and URL
- Deno installed locally (for parsing ESZIP format))";

constexpr const char* kExample = R"(  # Sync all functions
  zolvi sync --all \
    --source-key SOURCE_KEY --source-url http://source-instance:8000 \
    --target-key TARGET_KEY --target-url http://target-instance:8000

  # Sync single function
  zolvi sync -s my-function \
    --source-key SOURCE_KEY --source-url http://source-instance:8000 \
    --target-key TARGET_KEY --target-url http://target-instance:8000

  # Sync with custom name
  zolvi sync -s my-function \
    --source-key SOURCE_KEY --source-url http://source-instance:8000 \
    --target-key TARGET_KEY --target-url http://target-instance:8000 \
    --name new-function-name)";

}  // namespace

std::unique_ptr<Command> newSyncCommand() {
  auto command = std::make_unique<Command>("sync", "Sync functions between self-hosted instances");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addStringFlag("slug", 's', "", "Function slug (mutually exclusive with --all)");
  command->addBoolFlag("all", 0, false, "Sync all functions (mutually exclusive with -s)");
  command->addStringFlag("source-key", 0, "", "Source instance's service_role API Key (required)");
  command->addStringFlag("source-url", 0, "", "Source instance's URL (required)");
  command->addStringFlag("target-key", 0, "", "Target instance's API Key (required)");
  command->addStringFlag("target-url", 0, "", "Target instance's URL (required)");
  command->addStringFlag("name", 'n', "", "Function display name (only for single function)");
  for (const char* name : {"source-key", "source-url", "target-key", "target-url"}) {
    command->markRequired(name);
  }
  // Exactly one of the two: at least one, and never both.
  command->markOneRequired({"slug", "all"});
  command->markMutuallyExclusive({"slug", "all"});
  command->setHandler(notAvailableYet);
  return command;
}

}  // namespace zolvi
