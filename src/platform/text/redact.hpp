#pragma once

// Hides known secrets inside texts that come from elsewhere (server answers,
// error messages, values given on the command line) before they are shown.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

class Redactor {
 public:
  static constexpr std::string_view kMask = "***";

  // Empty secrets are dropped: they hide nothing.
  explicit Redactor(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {
    std::erase_if(secrets_, [](const std::string& secret) { return secret.empty(); });
    // The longest first, so a secret holding another is hidden whole.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  }

  // `text` with every occurrence of a secret replaced by kMask.
  std::string operator()(std::string_view text) const {
    std::string shown;
    shown.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
      const std::string_view rest = text.substr(position);
      const auto found =
          std::find_if(secrets_.begin(), secrets_.end(),
                       [&](const std::string& secret) { return rest.starts_with(secret); });
      if (found != secrets_.end()) {
        shown += kMask;
        position += found->size();
      } else {
        shown += text[position++];
      }
    }
    return shown;
  }

 private:
  std::vector<std::string> secrets_;
};

}  // namespace platform::text
