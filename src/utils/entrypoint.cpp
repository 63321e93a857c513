/*
 * Finds the entry point by reducing each file's name to its last path element and comparing that
 * with a fixed name; the first match ends the search.
 */
#include "utils/entrypoint.hpp"

#include <string_view>

namespace zolvi::utils {
namespace {

constexpr std::string_view kEntrypointName = "index.ts";
constexpr std::string_view kSeparators = "/\\";

std::string_view baseName(std::string_view name) {
  const auto last = name.find_last_not_of(kSeparators);
  if (last == std::string_view::npos) return {};
  // "a/index.ts//" is cut to "a/index.ts" here and to "index.ts" below.
  name = name.substr(0, last + 1);
  const auto separator = name.find_last_of(kSeparators);
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

}  // namespace

const model::FileItem* findEntrypoint(const std::vector<model::FileItem>& files) {
  for (const auto& file : files) {
    if (baseName(file.Name) == kEntrypointName) return &file;
  }
  return nullptr;
}

}  // namespace zolvi::utils
