#include "cmd/commands.hpp"

#include <ostream>

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong =
    R"(Download the source code files of a deployed Edge Function from Supabase.

Downloaded files will be automatically decompressed (brotli) and parsed from eszip format,
then saved to the specified directory.

Note: This feature requires Deno runtime to be installed.)";

constexpr const char* kExample = R"(  # Download function to current directory
  zolvi download -s my-function

  # Download function to specified directory
  zolvi download -s my-function -o ./downloaded-functions

  # Download with full configuration
  zolvi download -s my-function -o ./output -k YOUR_KEY -u YOUR_URL)";

}  // namespace

std::unique_ptr<Command> newDownloadCommand() {
  auto command = std::make_unique<Command>("download", "Download Edge Function source code");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addStringFlag("slug", 's', "", "Function slug (required)");
  command->addStringFlag("output", 'o', ".", "Output directory");
  command->markRequired("slug");
  command->setHandler(notAvailableYet);
  return command;
}

}  // namespace zolvi
