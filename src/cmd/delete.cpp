/*
 * Sets up the delete command and carries it out: it loads the settings, sends one delete request
 * for the slug and turns the answer into printed lines and an exit status. The command gets
 * runDelete as its handler, with the services bound in. A failure in the settings, the request or
 * the status returns at once, so the success line is reached only past all three checks.
 */
#include "cmd/commands.hpp"

#include <ostream>
#include <string>

#include "client/delete.hpp"
#include "client/endpoints.hpp"
#include "cmd/settings.hpp"
#include "utils/response.hpp"

namespace zolvi {
namespace {

using platform::cli::Command;

constexpr const char* kLong = R"(Delete a deployed Edge Function from Supabase.

Only requires specifying the function's slug identifier.)";

constexpr const char* kExample = R"(  # Delete a function
  zolvi delete -s my-function

  # Delete with full configuration
  zolvi delete -s my-function -k YOUR_KEY -u YOUR_URL)";

}  // namespace

std::unique_ptr<Command> newDeleteCommand(const Services& services) {
  auto command = std::make_unique<Command>("delete", "Delete an Edge Function");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addStringFlag("slug", 's', "", "Function slug (required)");
  command->markRequired("slug");
  command->setHandler(withServices(runDelete, services));
  return command;
}

// Handler.

int runDelete(platform::cli::Command& command, const std::vector<std::string>& /*args*/,
              platform::cli::Io& io, const Services& services) {
  auto& out = io.out;
  const auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const std::string slug = command.getString("slug");
  const std::string url = client::endpoints::function(settings->APIUrl, slug);

  out << "🗑️  Deleting function: " << slug << "\n";
  const auto result = client::NewDeleteClient(services.http, settings->APIKey, url).Delete(slug);
  if (!result) {
    out << "❌ Delete failed: " << result.error().message << "\n";
    return platform::cli::kExitFailure;
  }
  // A refusal can arrive as a normal result, so the status is judged apart from the error above.
  // Only 200 and 204 pass; a 404, say, prints the answer and fails.
  if (result->status != 200 && result->status != 204) {
    out << "❌ Delete failed\n";
    utils::PrintResponse(out, result->status, result->body);
    return platform::cli::kExitFailure;
  }
  out << "✅ Delete successful!\n";
  // A 204 has no body, so the answer is printed only when it holds something.
  if (!result->body.empty()) {
    out << "\n";
    utils::PrintResponse(out, result->status, result->body);
  }
  return platform::cli::kExitSuccess;
}

}  // namespace zolvi
