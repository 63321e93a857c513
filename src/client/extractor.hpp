#pragma once

// Bundle extraction: a function's bundle turned back into its source files.
// The real extractor reads the archive in-process; tests hand in one that
// answers from memory.

#include <cstddef>
#include <string>
#include <vector>

#include "model/downloaded_file.hpp"
#include "platform/error.hpp"

namespace zolvi::client {

class BundleExtractor {
 public:
  BundleExtractor() = default;
  BundleExtractor(const BundleExtractor&) = default;
  BundleExtractor& operator=(const BundleExtractor&) = default;
  BundleExtractor(BundleExtractor&&) = default;
  BundleExtractor& operator=(BundleExtractor&&) = default;
  virtual ~BundleExtractor() = default;

  // The files of a whole bundle, in the order the bundle lists them, or why
  // there are none.
  virtual platform::Result<std::vector<model::DownloadedFile>> extract(
      std::string bundle) const = 0;
};

// Reads the bundle as an ESZIP archive (ESZIP_V2 to ESZIP2.3, or such an
// archive behind "EZBR" in brotli, decoded to at most `maxDecodedSize` bytes).
// The archive is held once: it moves in, and every file's content is a view
// into it that keeps it alive. A damaged archive fails as a whole with the
// reader's message; one of another format says which formats this tool reads.
class ArchiveExtractor : public BundleExtractor {
 public:
  explicit ArchiveExtractor(std::size_t maxDecodedSize);

  platform::Result<std::vector<model::DownloadedFile>> extract(std::string bundle) const override;

 private:
  std::size_t maxDecodedSize_;
};

}  // namespace zolvi::client
