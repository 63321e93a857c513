#include "cmd/commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "client/deploy.hpp"
#include "client/endpoints.hpp"
#include "cmd/settings.hpp"
#include "model/deploy_metadata.hpp"
#include "model/file_item.hpp"
#include "platform/log/logger.hpp"
#include "platform/path/path.hpp"
#include "utils/entrypoint.hpp"
#include "utils/files.hpp"
#include "utils/response.hpp"

namespace zolvi {
namespace {

using platform::cli::ArgRule;
using platform::cli::Command;

constexpr const char* kLong = R"(Deploy an Edge Function to Supabase.

By default, looks for functions in supabase/functions/<function-name> directory.
You can override the directory using the -d flag.)";

constexpr const char* kExample = R"(  # Deploy a function from supabase/functions/hello-world
  zolvi deploy hello-world

  # Deploy with a custom name
  zolvi deploy hello-world -n "My Hello Function"

  # Deploy from a custom directory
  zolvi deploy my-function -d ./custom/path

  # Deploy with JWT verification disabled
  zolvi deploy my-function --no-verify-jwt

  # Specify full configuration
  zolvi deploy my-function -k YOUR_KEY -u YOUR_URL)";

}  // namespace

std::unique_ptr<Command> newDeployCommand(const Services& services) {
  auto command = std::make_unique<Command>("deploy <function-name>", "Deploy an Edge Function");
  command->setLong(kLong);
  command->setExample(kExample);
  command->setArgs(ArgRule::exact(1));
  command->addStringFlag(
      "dir", 'd', "",
      "Directory containing function files (default: supabase/functions/<function-name>)");
  command->addStringFlag("name", 'n', "", "Function display name");
  command->addBoolFlag("no-verify-jwt", 0, false, "Disable JWT verification for the function");
  command->setHandler(withServices(runDeploy, services));
  return command;
}

// Handler.

namespace {

// The function's own files, then (without --dir) the project's shared files
// renamed below ../_shared/. False when the function's files cannot be loaded.
bool collectFiles(const std::string& directory, bool withShared,
                  std::vector<model::FileItem>& files, platform::cli::Io& io,
                  const Services& services) {
  platform::log::Logger logger(io.err, services.localTime);
  io.out << "📁 Loading directory: " << directory << "\n";
  auto own = utils::LoadFiles(directory, logger, io.env);
  if (!own) {
    io.out << "❌ Failed to load files: " << own.error().message << "\n";
    return false;
  }
  files = std::move(*own);
  if (!withShared) return true;

  const std::string sharedDirectory = platform::path::join({"supabase", "functions", "_shared"});
  struct stat info {};
  if (::stat(io.env.resolve(sharedDirectory).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return true;
  }
  io.out << "📁 Loading shared directory: " << sharedDirectory << "\n";
  auto shared = utils::LoadFiles(sharedDirectory, logger, io.env);
  if (!shared) {
    io.out << "⚠️  Warning: Failed to load shared files: " << shared.error().message << "\n";
    return true;
  }
  const std::size_t sharedCount = shared->size();
  for (auto& item : *shared) {
    // Joined by the system's rules, uploaded with "/" (Windows joins with "\\").
    item.Name = platform::path::join({"..", "_shared", item.Name});
    std::replace(item.Name.begin(), item.Name.end(), '\\', '/');
    files.push_back(std::move(item));
  }
  io.out << "✅ Loaded " << sharedCount << " shared file(s)\n";
  return true;
}

void listFiles(const std::vector<model::FileItem>& files, std::ostream& out) {
  std::string text = fmt::format("✅ Loaded {} file(s)\n", files.size());
  for (const auto& file : files) {
    fmt::format_to(std::back_inserter(text), "   - {} ({} bytes)\n", file.Name,
                   file.Content.size());
  }
  out << text;
}

void displayConfig(const std::string& slug, const model::DeployMetadata& metadata,
                   std::ostream& out) {
  out << "\n📋 Deploy Configuration:\n"
      << "   Slug: " << slug << "\n"
      << "   Name: " << metadata.Name << "\n"
      << "   Entrypoint: " << metadata.EntrypointPath << "\n"
      << "   Verify JWT: " << (metadata.VerifyJWT ? "true" : "false") << "\n";
}

}  // namespace

int runDeploy(platform::cli::Command& command, const std::vector<std::string>& args,
              platform::cli::Io& io, const Services& services) {
  auto& out = io.out;
  const std::string& slug = args.at(0);
  const std::string dirFlag = command.getString("dir");
  const std::string directory =
      dirFlag.empty() ? platform::path::join({"supabase", "functions", slug}) : dirFlag;

  const auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const std::string url = client::endpoints::functionDeploy(settings->APIUrl, slug);

  std::vector<model::FileItem> files;
  if (!collectFiles(directory, dirFlag.empty(), files, io, services))
    return platform::cli::kExitFailure;
  listFiles(files, out);

  const model::FileItem* entrypoint = utils::findEntrypoint(files);
  if (entrypoint == nullptr) {
    out << "❌ index.ts file not found\n";
    return platform::cli::kExitFailure;
  }
  const std::string nameFlag = command.getString("name");
  const model::DeployMetadata metadata{entrypoint->Name, nameFlag.empty() ? slug : nameFlag,
                                       !command.getBool("no-verify-jwt")};
  displayConfig(slug, metadata, out);

  const auto client = client::NewDeployClient(services.http, settings->APIKey, url);
  out << "\n⏳ Deploying...\n" << std::flush;
  const auto result = client.Deploy(slug, metadata, std::move(files));
  if (!result) {
    out << "❌ Deploy failed: " << result.error().message << "\n";
    return platform::cli::kExitFailure;
  }
  if (result->status != 200 && result->status != 201) {
    out << "❌ Deploy failed\n";
    utils::PrintResponse(out, result->status, result->body);
    return platform::cli::kExitFailure;
  }
  out << "✅ Deploy successful!\n\n";
  utils::PrintResponse(out, result->status, result->body);
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
