#include "cmd/commands.hpp"

#include <fmt/format.h>

#include <ostream>
#include <string>

#include "client/secrets.hpp"
#include "cmd/settings.hpp"
#include "platform/text/tabwriter.hpp"

namespace zolvi {
namespace {

using platform::cli::Command;

constexpr const char* kLong = R"(List all secrets for your Edge Functions.

Note: Secret values are displayed as SHA256 hashes for security purposes.)";

constexpr const char* kExample = R"(  # List all secrets
  zolvi secrets list)";

}  // namespace

std::unique_ptr<Command> newSecretsListCommand(const Services& services) {
  auto command = std::make_unique<Command>("list", "List all secrets");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addBoolFlag("json", 0, false, "Print the secrets as one JSON array");
  command->setHandler(withServices(runSecretsList, services));
  return command;
}

// Handler.

int runSecretsList(Command& command, const std::vector<std::string>& /*args*/,
                   platform::cli::Io& io, const Services& services) {
  auto& out = io.out;
  auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;

  const auto listed = client::NewSecretsClient(services.http, std::move(*settings)).ListSecrets();
  if (!listed) {
    const platform::Error& failure = listed.error();
    // The body of a refusal is not shown: it is the instance's text, not ours.
    if (failure.kind == platform::ErrorKind::kStatus) {
      out << "❌ Failed to list secrets (status " << failure.status << ")\n";
    } else {
      out << "❌ Failed to list secrets: " << failure.message << "\n";
    }
    return platform::cli::kExitFailure;
  }
  if (command.getBool("json")) {
    std::string json = "[";
    for (const auto& secret : *listed) {
      if (json.size() > 1) json += ',';
      model::appendJson(json, secret);
    }
    out << json << "]\n";
    return platform::cli::kExitSuccess;
  }
  if (listed->empty()) {
    out << "No secrets found\n";
    return platform::cli::kExitSuccess;
  }

  out << fmt::format("Found {} secret(s):\n\n", listed->size());
  platform::text::TabWriter table({.minWidth = 0, .padding = 3, .fill = ' '});
  table.write("NAME\tVALUE (SHA256)\tUPDATED AT\n");
  table.write("----\t--------------\t----------\n");
  for (const auto& secret : *listed) {
    table.write(fmt::format("{}\t{}\t{}\n", secret.Name, secret.Value, secret.UpdatedAt));
  }
  table.flush(out);
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
