#include "cmd/root.hpp"

#include <exception>
#include <memory>
#include <ostream>

#include "cmd/commands.hpp"

namespace zolvi {
namespace {

using platform::cli::Command;

constexpr const char* kRootLong = R"(A command-line tool for managing Supabase Edge Functions.

Supports deploying and deleting Edge Functions with flexible configuration options.)";

}  // namespace

// Children in the order the help screen and suggestions rely on.
std::unique_ptr<Command> newRootCommand(const Services& services) {
  auto root = std::make_unique<Command>("zolvi", "Supabase Edge Functions deployment tool");
  root->setLong(kRootLong);
  root->addStringFlag("key", 'k', "", "Supabase API Key", /*persistent=*/true);
  root->addStringFlag("url", 'u', "", "Supabase API URL", /*persistent=*/true);
  root->addCommand(newDeleteCommand(services));
  root->addCommand(newDeployCommand(services));
  root->addCommand(newDownloadCommand(services));
  root->addCommand(newListCommand(services));
  root->addCommand(newMigrateCommand(services));
  root->addCommand(newSecretsCommand(services));
  root->addCommand(newSyncCommand(services));
  root->addCommand(newVersionCommand());
  return root;
}

int Execute(const std::vector<std::string>& args, platform::cli::Io& io, const Services& services) {
  // A fresh tree per run: every flag starts from its default.
  // Nothing below throws by design; running out of memory is the one way left,
  // and it still ends as a failure with status 1 and the output so far kept.
  try {
    const auto root = newRootCommand(services);
    return platform::cli::execute(*root, args, io);
  } catch (const std::exception& error) {
    io.out.flush();
    io.err << "Error: " << error.what() << "\n";
    return platform::cli::kExitFailure;
  }
}

}  // namespace zolvi
