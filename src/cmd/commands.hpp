#pragma once

// One constructor per command of zolvi's tree, each registering its node with
// every flag, rule and text, and the handler each node runs.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/services.hpp"
#include "model/secret.hpp"
#include "platform/cli/command.hpp"
#include "platform/environment.hpp"
#include "platform/error.hpp"
#include "platform/http/client.hpp"

namespace zolvi {

std::unique_ptr<platform::cli::Command> newVersionCommand();
std::unique_ptr<platform::cli::Command> newListCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newDeleteCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newDeployCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newDownloadCommand(const Services& services);
// `secrets` with its three subcommands attached.
std::unique_ptr<platform::cli::Command> newSecretsCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newSecretsListCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newSecretsSetCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newSecretsUnsetCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newMigrateCommand(const Services& services);
std::unique_ptr<platform::cli::Command> newSyncCommand(const Services& services);

// Handlers: called with the positional words once the command line passed
// every check; they print to io.out only, reach the network and the bundle reader only
// through `services`, and return the exit status.
int runVersion(platform::cli::Command& cmd, const std::vector<std::string>& args,
               platform::cli::Io& io);
int runList(platform::cli::Command& command, const std::vector<std::string>& args,
            platform::cli::Io& io, const Services& services);
int runDelete(platform::cli::Command& command, const std::vector<std::string>& args,
              platform::cli::Io& io, const Services& services);
int runDeploy(platform::cli::Command& command, const std::vector<std::string>& args,
              platform::cli::Io& io, const Services& services);
int runDownload(platform::cli::Command& command, const std::vector<std::string>& args,
                platform::cli::Io& io, const Services& services);
int runSecretsList(platform::cli::Command& command, const std::vector<std::string>& args,
                   platform::cli::Io& io, const Services& services);
int runSecretsSet(platform::cli::Command& command, const std::vector<std::string>& args,
                  platform::cli::Io& io, const Services& services);
int runSecretsUnset(platform::cli::Command& command, const std::vector<std::string>& args,
                    platform::cli::Io& io, const Services& services);
int runMigrate(platform::cli::Command& command, const std::vector<std::string>& args,
               platform::cli::Io& io, const Services& services);
int runSync(platform::cli::Command& command, const std::vector<std::string>& args,
            platform::cli::Io& io, const Services& services);

// A handler for the tree that runs `handler` with the services of the run.
using ServicesHandler = int (*)(platform::cli::Command&, const std::vector<std::string>&,
                                platform::cli::Io&, const Services&);
inline platform::cli::Handler withServices(ServicesHandler handler, const Services& services) {
  return
      [handler, &services](platform::cli::Command& command, const std::vector<std::string>& args,
                           platform::cli::Io& io) { return handler(command, args, io, services); };
}

// The secrets of an env-file for `secrets set`, in file order: one NAME=VALUE
// per line, comments and blank lines skipped, one pair of quotes around a
// value removed. A relative `path` lies below `env`'s working directory;
// messages show it as given.
platform::Result<std::vector<model::SecretRequest>> loadSecretsFromFile(
    const std::string& path, const platform::Environment& env);

// The secrets of an env-file's text by the rules above; a malformed line is
// named by its number only, never by its text.
platform::Result<std::vector<model::SecretRequest>> parseSecretsText(std::string_view content);

// The failure lines of a secrets change whose request failed or was answered
// with neither 200 nor 201 ("❌ Failed to <verb> secrets..."); false then,
// true (and nothing printed) when the change was made.
bool secretsChangeSucceeded(std::ostream& out,
                            const platform::Result<platform::http::Response>& result,
                            std::string_view verb);

}  // namespace zolvi
