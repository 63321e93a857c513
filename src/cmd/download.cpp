#include "cmd/commands.hpp"

#include <fmt/format.h>
#include <sys/types.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "client/download.hpp"
#include "client/endpoints.hpp"
#include "cmd/settings.hpp"
#include "model/downloaded_file_name.hpp"
#include "platform/fs/confined_directory.hpp"
#include "platform/path/path.hpp"
#include "platform/text/visible_controls.hpp"

namespace zolvi {
namespace {

using platform::cli::Command;
using platform::cli::Io;

constexpr const char* kLong =
    R"(Download the source code files of a deployed Edge Function from Supabase.

Downloaded files will be automatically decompressed (brotli) and parsed from eszip format,
then saved to the specified directory.)";

constexpr const char* kExample = R"(  # Download function to current directory
  zolvi download -s my-function

  # Download function to specified directory
  zolvi download -s my-function -o ./downloaded-functions

  # Download with full configuration
  zolvi download -s my-function -o ./output -k YOUR_KEY -u YOUR_URL)";

}  // namespace

std::unique_ptr<Command> newDownloadCommand(const Services& services) {
  auto command = std::make_unique<Command>("download", "Download Edge Function source code");
  command->setLong(kLong);
  command->setExample(kExample);
  command->addStringFlag("slug", 's', "", "Function slug (required)");
  command->addStringFlag("output", 'o', ".", "Output directory");
  command->markRequired("slug");
  command->setHandler(withServices(runDownload, services));
  return command;
}

// Handler.

namespace {

constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;

// Where `name` goes below the function's folder `folder` (the output
// directory joined with the slug): the folder joined with the name and
// cleaned, taken relative to the folder again. A name that leaves the folder
// and comes back into it ("../hello/a.ts" for the slug hello) stays inside;
// one that ends elsewhere keeps its leading ".." and is refused on writing.
std::string placeBelow(const std::string& folder, std::string_view name) {
  const std::filesystem::path relative =
      platform::path::fromUtf8(platform::path::join({folder, name}))
          .lexically_relative(platform::path::fromUtf8(folder));
  return relative.empty() ? ".." : platform::path::utf8(relative.generic_u8string());
}

// Writes one file and says how it went; false when it could not be written.
bool saveFile(platform::fs::ConfinedDirectory& directory, const std::string& folder,
              const model::DownloadedFile& file, std::ostream& out) {
  const auto name = model::decodedFileName(file.Name);
  if (!name) {
    // The name as received may hold line breaks or escapes: shown, not obeyed.
    out << fmt::format("❌ Failed to save file {}: {}\n", platform::text::visibleControls(file.Name),
                       name.error().message);
    return false;
  }
  // Checked before the name is joined: on Windows the join reads "\\" as a separator.
  auto saved = platform::fs::checkName(*name);
  if (saved) {
    saved = directory.writeFile(placeBelow(folder, *name), file.Content, kFileMode, kDirectoryMode);
  }
  if (!saved) {
    out << fmt::format("❌ Failed to save file {}: {}\n", *name, saved.error().message);
    return false;
  }
  out << fmt::format("   ✓ {} ({} bytes)\n", *name, file.Content.size());
  return true;
}

// Writes every file below the function's folder, one line each; false when
// any of them could not be written.
bool saveFiles(platform::fs::ConfinedDirectory& directory, const std::string& folder,
               const std::vector<model::DownloadedFile>& files, std::ostream& out) {
  bool allSaved = true;
  for (const auto& file : files) allSaved = saveFile(directory, folder, file, out) && allSaved;
  return allSaved;
}

// The function's folder `folder` (`output` joined with the slug), below the
// working directory of the run when relative. The output directory the user
// named is made with any missing parents and may be reached through links;
// the folders below it that the slug adds are made or reused only where they
// are no links, or a link committed in a cloned repository ("./<slug>")
// would take the download elsewhere. A slug that climbs out of the output
// directory was typed by the user as much as the directory was.
platform::Result<platform::fs::ConfinedDirectory> makeOutputDirectory(
    const std::string& output, const std::string& folder, const platform::Environment& env) {
  const std::string slugPart = platform::path::utf8(
      platform::path::fromUtf8(folder)
          .lexically_relative(platform::path::fromUtf8(platform::path::join({output})))
          .generic_u8string());
  const bool climbs = slugPart.empty() || slugPart == ".." || slugPart.starts_with("../");
  const std::string named = climbs || slugPart == "." ? folder : platform::path::join({output});
  const std::string resolved = env.resolve(named);
  PLATFORM_TRY(platform::fs::createDirectories(resolved, kDirectoryMode, folder));
  auto directory = PLATFORM_TRY(platform::fs::ConfinedDirectory::open(resolved, named));
  if (named == folder) return directory;
  return directory.makeSubdirectory(slugPart, kDirectoryMode, folder);
}

}  // namespace

int runDownload(Command& command, const std::vector<std::string>& /*args*/, Io& io,
                const Services& services) {
  auto& out = io.out;
  const std::string slug = command.getString("slug");
  const auto settings = loadSettings(command, io, services);
  if (!settings) return platform::cli::kExitFailure;
  const std::string url = client::endpoints::functionBundle(settings->APIUrl, slug);

  // A large bundle takes a while: the user sees what is going on first.
  out << "📥 Downloading function: " << slug << "\n" << std::flush;
  const auto client =
      client::NewDownloadClient(services.http, services.extractor, settings->APIKey, url);
  const auto files = client.Download();
  if (!files) {
    const platform::Error& failure = files.error();
    out << "❌ Download failed: " << failure.message;
    if (failure.kind == platform::ErrorKind::kStatus) out << ": " << failure.body;
    out << "\n";
    return platform::cli::kExitFailure;
  }
  if (files->empty()) {
    out << "⚠️  No files found\n";
    return platform::cli::kExitSuccess;
  }

  const std::string output = command.getString("output");
  const std::string outputDirectory = platform::path::join({output, slug});
  auto directory = makeOutputDirectory(output, outputDirectory, io.env);
  if (!directory) {
    out << "❌ Failed to create output directory: " << directory.error().message << "\n";
    return platform::cli::kExitFailure;
  }

  out << fmt::format("\n✅ Successfully downloaded {} file(s):\n\n", files->size());
  const bool allSaved = saveFiles(*directory, outputDirectory, *files, out);
  out << "\n📁 Files saved to: " << outputDirectory << "\n";
  // Every line is printed either way; a file that could not be written still
  // makes the command fail, so scripts notice it.
  return allSaved ? platform::cli::kExitSuccess : platform::cli::kExitFailure;
}

}  // namespace zolvi
