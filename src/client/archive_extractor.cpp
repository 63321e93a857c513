// The tool's side of bundle extraction: the archive is read in-process, and
// its files become DownloadedFile records whose contents stay in the archive.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "client/extractor.hpp"
#include "eszip/extract.hpp"

namespace zolvi::client {
namespace {

// Said after "unknown archive format ...": an archive of a newer format is
// one that this tool cannot read, not a damaged one.
constexpr std::string_view kFormatsRead = "; this zolvi reads ESZIP_V2 to ESZIP2.3";

}  // namespace

ArchiveExtractor::ArchiveExtractor(std::size_t maxDecodedSize) : maxDecodedSize_(maxDecodedSize) {}

platform::Result<std::vector<model::DownloadedFile>> ArchiveExtractor::extract(
    std::string bundle) const {
  auto read = eszip::extractSourceFiles(std::move(bundle), maxDecodedSize_);
  if (!read) {
    platform::Error failure = std::move(read.error());
    if (failure.kind == platform::ErrorKind::kOpen) failure.message.append(kFormatsRead);
    return std::unexpected(std::move(failure));
  }
  // Each content is taken as its place in the archive before the archive
  // moves into shared storage: a move may copy a short text's characters.
  std::vector<std::pair<std::size_t, std::size_t>> places;
  places.reserve(read->files.size());
  for (const eszip::SourceFile& file : read->files) {
    const auto offset = file.content.empty()
                            ? 0
                            : static_cast<std::size_t>(file.content.data() - read->archive.data());
    places.emplace_back(offset, file.content.size());
  }
  const auto archive = std::make_shared<const std::string>(std::move(read->archive));
  const std::string_view whole = *archive;
  std::vector<model::DownloadedFile> files;
  files.reserve(read->files.size());
  for (std::size_t i = 0; i < read->files.size(); ++i) {
    const auto [offset, size] = places[i];
    files.push_back(model::DownloadedFile{std::move(read->files[i].name),
                                          platform::Bytes(archive, whole.substr(offset, size)),
                                          std::move(read->files[i].specifierPath)});
  }
  return files;
}

}  // namespace zolvi::client
