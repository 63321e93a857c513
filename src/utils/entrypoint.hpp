#pragma once

// Picks the entry point of a function among its files.

#include <vector>

#include "model/file_item.hpp"

namespace zolvi::utils {

// The first file whose base name is exactly "index.ts": the last element of
// its name, where "/" and "\" both separate elements and separators at the end
// are ignored. So "index.ts" at any depth qualifies, "Index.ts",
// "my-index.ts" and "index.tsx" do not. Null when no file qualifies.
const model::FileItem* findEntrypoint(const std::vector<model::FileItem>& files);

}  // namespace zolvi::utils
