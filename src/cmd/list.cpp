#include "cmd/commands.hpp"

#include <fmt/format.h>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "client/endpoints.hpp"
#include "client/list.hpp"
#include "cmd/settings.hpp"
#include "model/function.hpp"

namespace zolvi {
namespace {

using platform::cli::Command;

constexpr const char* kLong = R"(Retrieve the list of all deployed Edge Functions from Supabase.

Displays detailed information for each function, including ID, slug, name, status, etc.)";

constexpr const char* kExample = R"(  # List all functions
  zolvi list

  # List with full configuration
  zolvi list -k YOUR_KEY -u YOUR_URL)";

}  // namespace

std::unique_ptr<Command> newListCommand(const Services& services) {
  auto command = std::make_unique<Command>("list", "List all Edge Functions");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addBoolFlag("json", 0, false, "Print the functions as one JSON array");
  command->setHandler(withServices(runList, services));
  return command;
}

// Handler.

namespace {

// Blocks are written in chunks of about this size: few writes, little memory.
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

// Ends with its own line break, so the format string in appendFunction puts none after it.
constexpr std::string_view kSeparator = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";

// Appends one block and leaves earlier text in place, so that several blocks can share a buffer.
// `number` is printed as given; the caller counts from 1.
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
  // This line is left out when there is no path, while the other fields are printed even when
  // empty.
  if (!function.ImportMapPath.empty()) {
    fmt::format_to(out, "  Import Map Path: {}\n", function.ImportMapPath);
  }
  text += '\n';
}

// The whole list as one compact JSON array, records of every field.
void writeJson(std::string_view body, std::ostream& out) {
  std::string chunk = "[";
  bool first = true;
  static_cast<void>(model::forEachFunction(body, [&](const model::Function& function) {
    if (!first) chunk += ',';
    first = false;
    model::appendJson(chunk, function);
    if (chunk.size() >= kChunkBytes) {
      out << chunk;
      chunk.clear();
    }
  }));
  out << chunk << "]\n";
}

}  // namespace

int runList(platform::cli::Command& command, const std::vector<std::string>& /*args*/,
            platform::cli::Io& io, const Services& services) {
  auto& out = io.out;
  const auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const std::string url = client::endpoints::functionList(settings->APIUrl);

  // With --json, standard output holds the array and nothing else.
  const bool json = command.getBool("json");
  if (!json) out << "📋 Fetching functions list...\n\n";
  const auto result = client::NewListClient(services.http, settings->APIKey, url).List();
  if (!result) {
    out << "❌ Failed to fetch list: " << result.error().message << "\n";
    return platform::cli::kExitFailure;
  }
  if (result->status != 200) {
    out << "❌ Failed to fetch list\n"
        << "Response status code: " << result->status << "\n"
        << "Response content: " << result->body << "\n";
    return platform::cli::kExitFailure;
  }
  // The body is decoded twice instead of keeping every record: once to check
  // it whole before anything is printed, once to print block by block.
  const auto count = model::forEachFunction(result->body, [](const model::Function&) {});
  if (!count) {
    out << "❌ Failed to parse response: " << count.error().message << "\n"
        << "Response content: " << result->body << "\n";
    return platform::cli::kExitFailure;
  }
  if (json) {
    writeJson(result->body, out);
    return platform::cli::kExitSuccess;
  }
  if (*count == 0) {
    out << "📭 No functions found\n";
    return platform::cli::kExitSuccess;
  }

  out << fmt::format("✅ Found {} function(s):\n\n", *count);
  std::string chunk;
  chunk.reserve(2 * kChunkBytes);
  std::size_t number = 0;
  static_cast<void>(model::forEachFunction(result->body, [&](const model::Function& function) {
    appendFunction(chunk, ++number, function);
    if (chunk.size() >= kChunkBytes) {
      out << chunk;
      chunk.clear();
    }
  }));
  out << chunk;
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
