#pragma once

// Bundle extraction from memory: each bundle gets the answer the test set for
// it (files, or an error text); any other bundle fails with "no answer for
// bundle ...". Every bundle handed in is kept, in order.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/extractor.hpp"

namespace testsupport {

class FakeExtractor : public zolvi::client::BundleExtractor {
 public:
  // (name, content) pairs, in the order extraction lists them.
  void answer(const std::string& bundle,
              const std::vector<std::pair<std::string, std::string>>& files);
  void fail(const std::string& bundle, std::string message);

  platform::Result<std::vector<zolvi::model::DownloadedFile>> extract(
      std::string bundle) const override;

  std::vector<std::string> bundles() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, platform::Result<std::vector<zolvi::model::DownloadedFile>>> answers_;
  mutable std::vector<std::string> bundles_;
};

}  // namespace testsupport
