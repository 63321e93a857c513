/*
 * Checks which entry findEntrypoint picks from lists of names without content, and that it returns
 * null when no base name is exactly index.ts.
 */
#include <gtest/gtest.h>

#include "utils/entrypoint.hpp"

namespace zolvi::utils {
namespace {

std::vector<model::FileItem> named(std::initializer_list<const char*> names) {
  std::vector<model::FileItem> files;
  for (const char* name : names) files.push_back(model::FileItem{name, {}});
  return files;
}

TEST(FindEntrypoint, FirstFileWhoseBaseNameIsIndexTs) {
  // List order decides, not depth: src/api/index.ts wins over a later index.ts. Slash and
  // backslash both separate, and trailing separators are ignored, so `x/index.ts\/` still has the
  // base name index.ts.
  const std::pair<std::vector<model::FileItem>, const char*> cases[] = {
      {named({"index.ts"}), "index.ts"},
      {named({"lib/util.ts", "src/api/index.ts", "index.ts"}), "src/api/index.ts"},
      {named({"a\\index.ts"}), "a\\index.ts"},
      {named({"/index.ts"}), "/index.ts"},
      {named({"api/index.ts/", "index.ts"}), "api/index.ts/"},
      {named({"x/index.ts\\/"}), "x/index.ts\\/"},
      {named({"Index.ts", "my-index.ts", "index.tsx", "index.ts.bak", "index.js", "index.ts/x", "/",
              ""}),
       nullptr},
  };
  for (const auto& [files, expected] : cases) {
    const model::FileItem* found = findEntrypoint(files);
    if (expected == nullptr) {
      // The streamed name is evaluated only when the check fails, that is, when found is not null.
      EXPECT_EQ(found, nullptr) << found->Name;
    } else {
      ASSERT_NE(found, nullptr) << expected;
      EXPECT_EQ(found->Name, expected);
    }
  }
}

}  // namespace
}  // namespace zolvi::utils
