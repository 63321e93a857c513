#pragma once

// Hides known secrets inside texts that come from elsewhere (server answers,
// error messages) before they are shown.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

class Redactor {
 public:
  static constexpr std::string_view kMask = "***";
  // Shorter keys are left alone: they would mangle ordinary words, and real
  // keys are far longer.
  static constexpr std::size_t kMinimumKeyLength = 8;

  // `keys` are hidden wherever they stand. Of each URL in `urls` that carries
  // a password ("https://user:pass@host"), the password is hidden where it
  // stands between ":" and "@", whatever its length, and anywhere else too
  // when it is as long as a key.
  explicit Redactor(const std::vector<std::string>& keys,
                    const std::vector<std::string>& urls = {});

  // `text` with every secret replaced by kMask. A secret is also found when
  // characters of it are escaped as a JSON string may escape them ("\/",
  // "\"", "\\", "\n" and the like, or "\u00XX" in either letter case), so an
  // echo inside a JSON answer is hidden too.
  std::string operator()(std::string_view text) const;

  // For a text that arrives in pieces: appends to `shown` the masked text of
  // every position before `end` (a secret that starts there is replaced
  // whole, even past `end`) and returns where it stopped. A secret that
  // starts before `end` is found only if `text` holds at least
  // longestForm() bytes from its start.
  std::size_t maskInto(std::string_view text, std::size_t end, std::string& shown) const;

  // How many bytes one secret can take at most, each character escaped.
  std::size_t longestForm() const { return longestForm_; }

  bool empty() const { return needles_.empty(); }

 private:
  struct Needle {
    std::string text;
    std::string replacement;
  };

  void add(std::string text, std::string replacement);
  // The length of the secret matched at the start of `text` and the needle
  // that matched; 0 when none.
  std::size_t matchAt(std::string_view text, const Needle*& matched) const;

  std::vector<Needle> needles_;
  bool firstBytes_[256] = {};
  std::size_t longestForm_ = 0;
};

// The password of a URL's user part ("pass" in "https://user:pass@host/"),
// empty when it has none.
std::string_view urlPassword(std::string_view url);

// `url` with its password replaced by Redactor::kMask; unchanged without one.
std::string maskUrlPassword(std::string_view url);

}  // namespace platform::text
