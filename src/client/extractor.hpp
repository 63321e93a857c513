#pragma once

// Bundle extraction: a function's bundle turned back into its source files.
// The real extractor runs the embedded script under Deno; tests hand in one
// that answers from memory.

#include <string>
#include <vector>

#include "client/deno_sandbox.hpp"
#include "model/downloaded_file.hpp"
#include "platform/environment.hpp"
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

// Runs the extraction script over the bundle under Deno's sandbox
// (runUnderDeno) with the bundle on standard input; its standard output is
// one JSON array of files. `deno` is looked up on the search path of the
// environment, which also gives the variables the run may see and the
// temporary directory that holds the script's private folder. A run past
// the limits is ended and fails with the limit named; of standard error only
// the last `limits.maxErrorTail` bytes are shown. The bundle is moved into
// the child's input, never copied.
class DenoExtractor : public BundleExtractor {
 public:
  explicit DenoExtractor(platform::Environment environment, ExtractionLimits limits = {});

  platform::Result<std::vector<model::DownloadedFile>> extract(std::string bundle) const override;

 private:
  platform::Environment environment_;
  ExtractionLimits limits_;
};

}  // namespace zolvi::client
