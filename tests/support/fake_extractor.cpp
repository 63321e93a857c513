#include "support/fake_extractor.hpp"

namespace testsupport {

void FakeExtractor::answer(const std::string& bundle,
                           const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<zolvi::model::DownloadedFile> answer;
  answer.reserve(files.size());
  for (const auto& [name, content] : files) {
    answer.push_back(zolvi::model::DownloadedFile{name, content});
  }
  const std::scoped_lock lock(mutex_);
  answers_.insert_or_assign(bundle, std::move(answer));
}

void FakeExtractor::fail(const std::string& bundle, std::string message) {
  const std::scoped_lock lock(mutex_);
  answers_.insert_or_assign(bundle, std::unexpected(platform::Error{std::move(message)}));
}

platform::Result<std::vector<zolvi::model::DownloadedFile>> FakeExtractor::extract(
    std::string bundle) const {
  const std::scoped_lock lock(mutex_);
  bundles_.push_back(bundle);
  const auto found = answers_.find(bundle);
  if (found == answers_.end()) return platform::fail("no answer for bundle " + bundle);
  return found->second;
}

std::vector<std::string> FakeExtractor::bundles() const {
  const std::scoped_lock lock(mutex_);
  return bundles_;
}

}  // namespace testsupport
