#include <ostream>

#include <iterator>
#include <string>
#include <string_view>
#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "client/list.hpp"
#include "cmd/settings.hpp"
#include "model/function.hpp"

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong = R"(Retrieve the list of all deployed Edge Functions from Supabase.

Displays detailed information for each function, including ID, slug, name, status, etc.)";

constexpr const char* kExample = R"(  # List all functions
  zolvi list

  # List with full configuration
  zolvi list -k YOUR_KEY -u YOUR_URL)";

}  // namespace

std::unique_ptr<Command> newListCommand() {
  auto command = std::make_unique<Command>("list", "List all Edge Functions");
  command->setLong(kLong);
  command->setExample(kExample);
  command->setHandler(runList);
  return command;
}

// Handler.

namespace {

constexpr std::string_view kSeparator = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";

void appendFunction(std::string& text, std::size_t number, const model::Function& function) {
  auto out = std::back_inserter(text);
  fmt::format_to(out, "{}Function #{}\n{}", kSeparator, number, kSeparator);
  fmt::format_to(out, "  ID:             {}\n", function.ID);
  fmt::format_to(out, "  Slug:           {}\n", function.Slug);
  fmt::format_to(out, "  Name:           {}\n", function.Name);
  fmt::format_to(out, "  Status:         {}\n", function.Status);
  fmt::format_to(out, "  Version:        {}\n", function.Version);
  fmt::format_to(out, "  Entrypoint:     {}\n", function.EntrypointPath);
  fmt::format_to(out, "  Verify JWT:     {}\n", function.VerifyJWT);
  fmt::format_to(out, "  Import Map:     {}\n", function.ImportMap);
  if (!function.ImportMapPath.empty()) {
    fmt::format_to(out, "  Import Map Path: {}\n", function.ImportMapPath);
  }
  text += '\n';
}

}  // namespace

int runList(platform::cli::Command& command, const std::vector<std::string>& /*args*/,
            platform::cli::Io& io) {
  auto& out = io.out;
  const auto settings = loadSettings(command, out);
  if (!settings) return platform::cli::kExitFailure;
  const std::string url = settings->APIUrl + "/api/edge-api/v1/projects/default/functions";

  out << "📋 Fetching functions list...\n\n";
  const auto result = client::NewListClient(settings->APIKey, url).List();
  if (result.error) {
    out << "❌ Failed to fetch list: " << result.error->message << "\n";
    return platform::cli::kExitFailure;
  }
  if (result.status != 200) {
    out << "❌ Failed to fetch list\n"
        << "Response status code: " << result.status << "\n"
        << "Response content: " << result.body << "\n";
    return platform::cli::kExitFailure;
  }
  const auto functions = model::decodeFunctions(result.body);
  if (!functions) {
    out << "❌ Failed to parse response: " << functions.error().message << "\n"
        << "Response content: " << result.body << "\n";
    return platform::cli::kExitFailure;
  }
  if (functions->empty()) {
    out << "📭 No functions found\n";
    return platform::cli::kExitSuccess;
  }

  // Thousands of blocks are composed once and written in one go.
  std::string text = fmt::format("✅ Found {} function(s):\n\n", functions->size());
  text.reserve(functions->size() * 420);
  for (std::size_t i = 0; i < functions->size(); ++i) appendFunction(text, i + 1, (*functions)[i]);
  out << text;
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
