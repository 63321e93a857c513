#include "platform/cli/hide_argument.hpp"

#include <cstring>

namespace platform::cli {

void hideArgumentValue(int argc, char** argv, std::string_view value) {
  if (value.empty()) return;
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    const std::string_view text(word);
    const bool whole = text == value;
    const bool attached =
        text.size() > value.size() && text.starts_with('-') && text.ends_with(value);
    if (!whole && !attached) continue;
    std::memset(word + text.size() - value.size(), 'x', value.size());
  }
}

}  // namespace platform::cli
