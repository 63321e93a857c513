// Bundle extraction for the callers, with the kind that says a bundle did
// not give its files.

#include <string>

#include "client/download.hpp"
#include "client/extractor.hpp"

namespace zolvi::client {

platform::Result<std::vector<model::DownloadedFile>> ParseESZIP(std::string bundle,
                                                                const BundleExtractor& extractor,
                                                                std::string_view context) {
  auto files = extractor.extract(std::move(bundle));
  if (files) return files;
  platform::Error failure = std::move(files.error());
  if (!context.empty()) failure = platform::wrapError(context, std::move(failure));
  return std::unexpected(platform::withKind(platform::ErrorKind::kExtract, std::move(failure)));
}

}  // namespace zolvi::client
