#include "cmd/commands.hpp"

#include <ostream>

#include "client/download.hpp"
#include "client/endpoints.hpp"
#include "client/list.hpp"
#include "cmd/copy_pipeline.hpp"
#include "cmd/masked_output.hpp"
#include "model/function.hpp"
#include "model/function_slugs.hpp"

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
- Target instance's service_role API key and URL)";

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

std::unique_ptr<Command> newSyncCommand(const Services& services) {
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
  // The secrets may come from the environment instead, out of the process list.
  command->takeFromEnvironment("source-key", "ZOLVI_SOURCE_KEY");
  command->takeFromEnvironment("target-key", "ZOLVI_TARGET_KEY");
  // Exactly one of the two: at least one, and never both.
  command->markOneRequired({"slug", "all"});
  command->markMutuallyExclusive({"slug", "all"});
  command->setHandler(withServices(runSync, services));
  return command;
}

// Handler.

namespace {

constexpr CopyTexts kTexts{
    .start = "🔄 Starting Edge Functions sync\n",
    .sourceAtStart = "   Source: {}\n",
    .listHeading = "📋 Step 1/3: Getting all functions list from source...\n",
    .singleHeading = "📋 Step 1/3: Preparing to sync single function...\n",
    .downloadHeading = "\n📥 Step 2/3: Downloading functions from source...\n",
    .completed = "🎉 Sync completed!\n",
    .partiallyCompleted = "⚠️  Sync partially completed\n",
    .detailsHeading = "\n📋 Sync Details:\n",
    .sourceAtEnd = "\n   Source: {}\n",
    .tipOnUnauthorizedList = false,
    .namesDownloadFailures = false,
};

// Whole function records must read; only their slugs and the settings a copy
// carries over are kept. A record without "verify_jwt" keeps verification on.
platform::Result<std::vector<model::FunctionEntry>> slugsOf(std::string_view body) {
  std::vector<model::FunctionEntry> functions;
  model::Function blank;
  blank.VerifyJWT = true;
  PLATFORM_TRY(model::forEachFunction(
      body,
      [&functions](const model::Function& function) {
        functions.push_back(
            {function.Slug, function.Name, function.VerifyJWT, function.EntrypointPath});
      },
      blank));
  return functions;
}

// The source instance, read with its own key. Every failure of a download,
// whatever its cause, is one line.
CopySource sourceInstance(const std::string& url, const std::string& key,
                          const Services& services) {
  auto list = [url, key, &services] {
    return client::NewListClient(services.http, key, client::endpoints::functionList(url)).List();
  };
  auto fetch = [url, key, &services](const std::string& slug) -> FetchedFunction {
    return client::NewDownloadClient(services.http, services.extractor, key,
                                     client::endpoints::functionBundle(url, slug))
        .Download();
  };
  return CopySource{url, std::move(list), slugsOf, std::move(fetch)};
}

}  // namespace

int runSync(Command& command, const std::vector<std::string>& /*args*/, Io& io,
            const Services& services) {
  const std::string url = command.getString("source-url");
  const std::string key = command.getString("source-key");
  const std::string targetUrl = command.getString("target-url");
  const std::string targetKey = command.getString("target-key");
  if (services.hideArgument) {
    for (const std::string& secret : {key, targetKey}) services.hideArgument(secret);
  }
  const CopyRequest request{command.getBool("all"), command.getString("slug"),
                            command.getString("name")};
  const MaskedOutput masked(io, platform::text::Redactor({key, targetKey}, {url, targetUrl}));
  const CopyEnds ends{sourceInstance(url, key, services),
                      targetInstance(services.http, targetUrl, targetKey)};
  return runCopy(kTexts, ends, request, io.out);
}

}  // namespace zolvi
