#include "cmd/commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <ostream>
#include <string_view>

#include "client/secrets.hpp"
#include "cmd/settings.hpp"
#include "config/config.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/text/assignments.hpp"
#include "platform/text/utf8.hpp"

namespace zolvi {
namespace {

using model::SecretRequest;
using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong = R"(Set one or more secrets for your Edge Functions.

You can specify secrets directly as NAME=VALUE pairs or load them from a file using --env-file.)";

constexpr const char* kExample = R"(  # Set a single secret
  zolvi secrets set DATABASE_URL=postgresql://user:password@localhost:5432/mydb

  # Set multiple secrets
  zolvi secrets set API_KEY=sk_test_123 API_SECRET=secret_456

  # Load secrets from a file
  zolvi secrets set --env-file .env.production

  # Combine both methods
  zolvi secrets set API_KEY=sk_test_123 --env-file .env.production)";

}  // namespace

std::unique_ptr<Command> newSecretsSetCommand(const Services& services) {
  auto command = std::make_unique<Command>("set [NAME=VALUE...]", "Set one or more secrets");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addStringFlag("env-file", 0, "",
                         "Path to file containing environment variables (NAME=VALUE format)");
  command->setHandler(withServices(runSecretsSet, services));
  return command;
}

// Handler.

namespace {

// Names the instance sets for its functions itself.
bool isReserved(std::string_view name) { return name.starts_with("SUPABASE_"); }

constexpr std::string_view kReservedRule = "secrets starting with 'SUPABASE_' are reserved";

// One pair of matching quotes around a value goes; nothing inside is unescaped.
std::string_view unquote(std::string_view value) {
  const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                      (value.front() == '"' || value.front() == '\'');
  return quoted ? value.substr(1, value.size() - 2) : value;
}

// The arguments' secrets in order, or the failure line to print.
platform::Result<std::vector<SecretRequest>> secretsFromArguments(
    const std::vector<std::string>& args) {
  std::vector<SecretRequest> secrets;
  secrets.reserve(args.size());
  for (const std::string& arg : args) {
    const auto assignment = platform::text::splitAssignment(arg);
    if (!assignment) {
      return platform::fail(fmt::format("❌ Invalid format: {} (expected NAME=VALUE)", arg));
    }
    if (isReserved(assignment->name)) {
      return platform::fail(
          fmt::format("❌ Cannot set secret '{}': {}", assignment->name, kReservedRule));
    }
    // Quotes in an argument were the shell's to remove; what is left is the value.
    secrets.push_back({std::string(assignment->name), std::string(assignment->value)});
  }
  return secrets;
}

}  // namespace

platform::Result<std::vector<SecretRequest>> loadSecretsFromFile(const std::string& path,
                                                                 const platform::Environment& env) {
  const auto content = platform::fs::readWholeFile(env.resolve(path), config::kMaxEnvFileBytes);
  if (!content) {
    return std::unexpected(
        platform::wrapError("failed to read file", platform::wrapError(path, content.error())));
  }
  return parseSecretsText(*content);
}

platform::Result<std::vector<SecretRequest>> parseSecretsText(std::string_view content) {
  std::vector<SecretRequest> secrets;
  PLATFORM_TRY(platform::text::forEachAssignmentLine(
      content,
      [&](std::size_t number,
          const std::optional<platform::text::Assignment>& assignment) -> platform::Result<void> {
        // The line itself stays out of the message: a line without "=" is often
        // the middle of a value that spans lines, such as a private key.
        if (!assignment) {
          return platform::fail(
              fmt::format("invalid format on line {} (expected NAME=VALUE)", number));
        }
        if (isReserved(assignment->name)) {
          return platform::fail(
              fmt::format("cannot set secret '{}': {}", assignment->name, kReservedRule));
        }
        secrets.push_back({std::string(assignment->name), std::string(unquote(assignment->value))});
        return {};
      }));
  return secrets;
}

int runSecretsSet(Command& command, const std::vector<std::string>& args, Io& io,
                  const Services& services) {
  auto& out = io.out;
  // Every check of the input comes before the settings, so a mistake shows
  // even where no instance is configured, and nothing is sent in part.
  auto secrets = secretsFromArguments(args);
  if (!secrets) {
    out << secrets.error().message << "\n";
    return platform::cli::kExitFailure;
  }
  if (const std::string envFile = command.getString("env-file"); !envFile.empty()) {
    auto fromFile = loadSecretsFromFile(envFile, io.env);
    if (!fromFile) {
      out << "❌ Failed to load secrets from file: " << fromFile.error().message << "\n";
      return platform::cli::kExitFailure;
    }
    std::move(fromFile->begin(), fromFile->end(), std::back_inserter(*secrets));
  }
  if (secrets->empty()) {
    out << "❌ No secrets provided. Use NAME=VALUE or --env-file\n";
    return platform::cli::kExitFailure;
  }
  // JSON carries text only: a value that is not UTF-8 would arrive changed.
  if (const auto invalid = std::ranges::find_if(
          *secrets, [](const SecretRequest& s) { return !platform::text::isValidUtf8(s.Value); });
      invalid != secrets->end()) {
    out << "❌ Invalid value for secret '" << invalid->Name << "': not valid UTF-8\n";
    return platform::cli::kExitFailure;
  }
  auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const auto client = client::NewSecretsClient(services.http, std::move(*settings));

  out << "🔐 Setting " << secrets->size() << " secret(s):\n";
  for (const auto& secret : *secrets) out << "   - " << secret.Name << "\n";
  if (!secretsChangeSucceeded(out, client.CreateSecrets(*secrets), "set")) {
    return platform::cli::kExitFailure;
  }
  out << "✅ Secrets set successfully!\n";
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
