#include "cmd/commands.hpp"

#include <fmt/format.h>

#include <ostream>
#include <utility>

#include "client/download.hpp"
#include "client/endpoints.hpp"
#include "client/management.hpp"
#include "cmd/copy_pipeline.hpp"
#include "cmd/masked_output.hpp"
#include "model/function_slugs.hpp"
#include "platform/error.hpp"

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
- Target instance's service_role API key)";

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

std::unique_ptr<Command> newMigrateCommand(const Services& services) {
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
  // The secrets may come from the environment instead, out of the process list.
  command->takeFromEnvironment("source-token", "SUPABASE_ACCESS_TOKEN");
  command->takeFromEnvironment("target-key", "ZOLVI_TARGET_KEY");
  // Exactly one of the two: at least one, and never both.
  command->markOneRequired({"slug", "all"});
  command->markMutuallyExclusive({"slug", "all"});
  command->setHandler(withServices(runMigrate, services));
  return command;
}

// Handler.

namespace {

constexpr CopyTexts kTexts{
    .start = "🚀 Starting Edge Functions migration\n",
    .sourceAtStart = "   Source project: {} (Supabase Cloud)\n",
    .listHeading = "📋 Step 1/3: Getting all functions list...\n",
    .singleHeading = "📋 Step 1/3: Preparing to migrate single function...\n",
    .downloadHeading = "\n📥 Step 2/3: Downloading functions...\n",
    .completed = "🎉 Migration completed!\n",
    .partiallyCompleted = "⚠️  Migration partially completed\n",
    .detailsHeading = "\n📋 Migration Details:\n",
    .sourceAtEnd = "\n   Source: {} (Supabase Cloud)\n",
    .tipOnUnauthorizedList = true,
    .namesDownloadFailures = true,
};

// The cloud project, read through the Management API with the access token.
// Bundles come decoded by the HTTP layer's gzip handling alone and go to
// extraction as they are.
CopySource cloudProject(const std::string& ref, const std::string& token,
                        const Services& services) {
  const std::string& base = services.managementApiUrl;
  auto list = [&base, &services, ref, token] {
    return client::NewManagementClient(services.http, token,
                                       client::endpoints::projectFunctionList(base, ref))
        .Get();
  };
  auto fetch = [&base, &services, ref, token](const std::string& slug) -> FetchedFunction {
    auto response = PLATFORM_TRY(
        client::NewManagementClient(services.http, token,
                                    client::endpoints::projectFunctionBundle(base, ref, slug))
            .Get());
    if (response.status != 200) {
      // The answer may be as large as a bundle: it moves into the error.
      return std::unexpected(
          platform::Error{fmt::format("download failed (status code: {})", response.status),
                          platform::ErrorKind::kStatus, response.status, std::move(response.body)});
    }
    return client::ParseESZIP(std::move(response.body), services.extractor);
  };
  return CopySource{ref, std::move(list), model::decodeFunctionEntries, std::move(fetch)};
}

}  // namespace

int runMigrate(Command& command, const std::vector<std::string>& /*args*/, Io& io,
               const Services& services) {
  const std::string ref = command.getString("source-ref");
  const std::string token = command.getString("source-token");
  const std::string targetUrl = command.getString("target-url");
  const std::string targetKey = command.getString("target-key");
  if (services.hideArgument) {
    for (const std::string& secret : {token, targetKey}) services.hideArgument(secret);
  }
  const CopyRequest request{command.getBool("all"), command.getString("slug"),
                            command.getString("name")};
  const MaskedOutput masked(io, platform::text::Redactor({token, targetKey}, {targetUrl}));
  const CopyEnds ends{cloudProject(ref, token, services),
                      targetInstance(services.http, targetUrl, targetKey)};
  return runCopy(kTexts, ends, request, io.out);
}

}  // namespace zolvi
