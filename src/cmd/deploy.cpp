/*
 * Uploads one function folder as an Edge Function and supplies the steps that the batch deploy
 * reuses. runDeploy turns the command line into a FunctionDeploy and hands it to deployFunction,
 * which collects the files, settles the entry point and metadata, sends them and judges the
 * answer. With --all, runDeploy passes control to runDeployAll, which calls deployFunction for
 * each folder it picked. Helpers print their own error lines and report failure by an empty or
 * false value, so callers only need to stop or count. The file list is moved into the request, so
 * whatever is needed from it must be read before.
 */
#include "cmd/commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <algorithm>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "client/deploy.hpp"
#include "client/endpoints.hpp"
#include "cmd/deploy_all.hpp"
#include "cmd/settings.hpp"
#include "config/project_file.hpp"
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
  zolvi deploy my-function -k YOUR_KEY -u YOUR_URL

  # Deploy every function of supabase/functions
  zolvi deploy --all)";

// Exactly one function name, or none with --all.
platform::Result<void> checkDeployArgs(const Command& command,
                                       const std::vector<std::string>& args) {
  // The number of names depends on --all, which a fixed argument rule cannot express. Without the
  // flag, zero or two names are refused; with it, a single name already is.
  if (!command.getBool("all")) return platform::cli::checkArgs(ArgRule::exact(1), command, args);
  if (!args.empty()) return platform::fail("--all deploys every function: give no function name");
  return {};
}

}  // namespace

std::unique_ptr<Command> newDeployCommand(const Services& services) {
  auto command = std::make_unique<Command>("deploy <function-name>", "Deploy an Edge Function");
  command->setLong(kLong);
  command->setExample(kExample);
  command->setArgs(ArgRule::custom(checkDeployArgs));
  command->addBoolFlag("all", 0, false, "Deploy all functions in supabase/functions");
  command->addStringFlag(
      "dir", 'd', "",
      "Directory containing function files (default: supabase/functions/<function-name>)");
  command->addStringFlag("name", 'n', "", "Function display name");
  command->addBoolFlag("no-verify-jwt", 0, false, "Disable JWT verification for the function");
  // --dir and --name describe one function, so neither goes with --all. --no-verify-jwt stays
  // allowed there and then applies to the whole batch.
  command->markMutuallyExclusive({"all", "dir"});
  command->markMutuallyExclusive({"all", "name"});
  command->setHandler(withServices(runDeploy, services));
  return command;
}

// Handler.

namespace {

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

// The keys of the function's table that zolvi does not apply, one line each.
void warnUnapplied(const std::string& slug, const config::FunctionSettings& configured,
                   std::ostream& err) {
  for (const auto& key : configured.unapplied) {
    err << "Warning: " << config::kProjectFilePath << ": functions." << slug << "." << key
        << " is not applied; zolvi uploads the function's own deno.json\n";
  }
}

// The upload name of the entry point that the project file names (relative
// to the `supabase` folder), or why it cannot be one: it must lie inside the
// function's folder and be one of its files.
platform::Result<std::string> configuredEntrypoint(const std::string& written,
                                                   const std::string& directory,
                                                   const std::vector<model::FileItem>& files) {
  std::string folder = directory;
  // Both sides are compared as text, so the folder gets "/" separators and is cleaned in the same
  // way as the entry point's path.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  folder = platform::path::cleanName(folder);
  // For the folder supabase/functions/hello and the entry point "functions/hello/main.ts", path is
  // "supabase/functions/hello/main.ts", the prefix is "supabase/functions/hello/" and the name
  // returned is "main.ts".
  const std::string path = platform::path::cleanName("supabase/" + written);
  // The closing "/" keeps a sibling such as hello-two from passing as part of hello. For "." the
  // prefix is empty, since cleaned paths do not begin with "./".
  const std::string prefix = folder == "." ? "" : folder + "/";
  const std::string shown =
      "entrypoint " + written + " of " + std::string(config::kProjectFilePath);
  // A leading "/" is refused on the text as written, because joining it to "supabase/" would turn
  // an absolute path into a relative one. Equal lengths would leave an empty name. The "../" test
  // matters when the prefix is empty: every path starts with an empty prefix, even one that climbs
  // out of the working directory.
  if (written.starts_with('/') || !path.starts_with(prefix) || path.size() == prefix.size() ||
      path.starts_with("../")) {
    return platform::fail(shown + " lies outside " + directory);
  }
  std::string name = path.substr(prefix.size());
  const bool found =
      std::ranges::any_of(files, [&](const model::FileItem& file) { return file.Name == name; });
  if (!found) return platform::fail(shown + " is not one of the function's files");
  return name;
}

}  // namespace

platform::Result<std::vector<model::FileItem>> collectFunctionFiles(const std::string& directory,
                                                                    bool withShared,
                                                                    platform::cli::Io& io,
                                                                    const Services& services) {
  platform::log::Logger logger(io.err, services.localTime);
  io.out << "📁 Loading directory: " << directory << "\n";
  // A folder that cannot be loaded ends the call with its error, whereas trouble with the shared
  // folder below never does: the function's own files are then returned alone.
  auto files = PLATFORM_TRY(utils::LoadFiles(directory, logger, io.env));
  if (!withShared) return files;

  const std::string sharedDirectory = platform::path::join({"supabase", "functions", "_shared"});
  struct stat info {};
  // stat follows symbolic links, so a linked _shared folder counts too. A missing one is normal
  // and prints nothing.
  if (::stat(io.env.resolve(sharedDirectory).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return files;
  }
  io.out << "📁 Loading shared directory: " << sharedDirectory << "\n";
  auto shared = utils::LoadFiles(sharedDirectory, logger, io.env);
  if (!shared) {
    io.out << "⚠️  Warning: Failed to load shared files: " << shared.error().message << "\n";
    return files;
  }
  const std::size_t sharedCount = shared->size();
  for (auto& item : *shared) {
    // Joined by the system's rules, uploaded with "/" (Windows joins with "\\").
    item.Name = platform::path::join({"..", "_shared", item.Name});
    // The names stay relative to the function's folder: cors.ts in _shared becomes
    // "../_shared/cors.ts", the path by which a file at the top of the function's folder imports
    // it.
    std::replace(item.Name.begin(), item.Name.end(), '\\', '/');
    files.push_back(std::move(item));
  }
  io.out << "✅ Loaded " << sharedCount << " shared file(s)\n";
  return files;
}

// Returns false only after printing the reason, so callers add no message of their own. Settings
// and project file come in already loaded, which lets a batch read them once for all its
// functions.
bool deployFunction(const FunctionDeploy& deploy, const config::FunctionSettings& configured,
                    const model::Config& settings, platform::cli::Io& io,
                    const Services& services) {
  auto& out = io.out;
  const std::string& slug = deploy.slug;
  const std::string url = client::endpoints::functionDeploy(settings.APIUrl, slug);
  // Warned about here and not while a batch is being picked, so each deployed function gets its
  // warnings once.
  warnUnapplied(slug, configured, io.err);

  auto files = collectFunctionFiles(deploy.directory, deploy.withShared, io, services);
  if (!files) {
    out << "❌ Failed to load files: " << files.error().message << "\n";
    return false;
  }
  listFiles(*files, out);

  std::string entrypoint;
  // An entry point from the project file is binding: if it is invalid the deploy fails, and there
  // is no falling back to index.ts.
  if (configured.entrypoint) {
    auto chosen = configuredEntrypoint(*configured.entrypoint, deploy.directory, *files);
    if (!chosen) {
      out << "❌ Invalid " << chosen.error().message << "\n";
      return false;
    }
    entrypoint = std::move(*chosen);
  } else if (const model::FileItem* found = utils::findEntrypoint(*files)) {
    // The name is copied, because found points into the file list, which is moved away when the
    // request is sent.
    entrypoint = found->Name;
  } else {
    out << "❌ index.ts file not found\n";
    return false;
  }
  // A flag wins over the project file; without either, JWTs are verified.
  const bool verifyJwt = !deploy.noVerifyJwt && configured.verifyJwt.value_or(true);
  // Without a display name the slug is used, which is what a batch relies on, as it passes an
  // empty one. The flag can only switch verification off: a true in the project file does not
  // override it.
  const model::DeployMetadata metadata{
      std::move(entrypoint), deploy.displayName.empty() ? slug : deploy.displayName, verifyJwt};
  displayConfig(slug, metadata, out);

  const auto client = client::NewDeployClient(services.http, settings.APIKey, url);
  out << "\n⏳ Deploying...\n" << std::flush;
  // The files are given up here; nothing below may read them.
  const auto result = client.Deploy(slug, metadata, std::move(*files));
  if (!result) {
    out << "❌ Deploy failed: " << result.error().message << "\n";
    return false;
  }
  // An answer that came back may still be a refusal. Only 200 and 201 count as deployed; any other
  // status prints the answer and fails.
  if (result->status != 200 && result->status != 201) {
    out << "❌ Deploy failed\n";
    utils::PrintResponse(out, result->status, result->body);
    return false;
  }
  out << "✅ Deploy successful!\n\n";
  utils::PrintResponse(out, result->status, result->body);
  return true;
}

// Gives nothing only after the reason was printed, so both deploy commands can exit without a
// further line.
std::optional<config::ProjectFile> readProjectFile(platform::cli::Io& io) {
  auto file = config::loadProjectFile(io.env);
  if (!file) {
    io.out << "❌ Failed to read " << file.error().message << "\n";
    return std::nullopt;
  }
  return std::move(*file);
}

int runDeploy(platform::cli::Command& command, const std::vector<std::string>& args,
              platform::cli::Io& io, const Services& services) {
  // Must come before args.at(0): with --all the argument check lets no name through, and at(0)
  // would throw on the empty list.
  if (command.getBool("all")) return runDeployAll(command, io, services);
  const std::string& slug = args.at(0);
  const std::string dirFlag = command.getString("dir");

  const auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const auto project = readProjectFile(io);
  if (!project) return platform::cli::kExitFailure;

  // Shared files go along only with the default folder. With -d ./custom/path that folder is
  // uploaded alone, and an empty -d counts as not given.
  const FunctionDeploy deploy{
      .slug = slug,
      .directory =
          dirFlag.empty() ? platform::path::join({"supabase", "functions", slug}) : dirFlag,
      .withShared = dirFlag.empty(),
      .displayName = command.getString("name"),
      .noVerifyJwt = command.getBool("no-verify-jwt"),
  };
  return deployFunction(deploy, project->forFunction(slug), *settings, io, services)
             ? platform::cli::kExitSuccess
             : platform::cli::kExitFailure;
}

}  // namespace zolvi
