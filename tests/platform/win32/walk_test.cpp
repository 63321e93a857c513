// What the deploy walk asks of Windows: entries in byte order, links never
// taken for folders, and real paths compared as Windows compares names.

#include "platform/fs/walk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/regular_file.hpp"
#include "test_folder.hpp"

namespace {

using wintest::widePath;

TEST(WindowsWalk, ListsEntriesInByteOrderAndTellsFoldersFromLinks) {
  const auto folder = wintest::makeFolder();
  // The files are made out of order. By bytes "Z" (0x5A) comes before "a" (0x61), and "ü" begins
  // with 0xC3 in UTF-8 and so comes last; an order by letter would differ.
  for (const char* name : {"b.ts", "Z.ts", "a.ts", "ü.ts"}) {
    wintest::writeText(folder.path() + "\\" + name, "x");
  }
  std::filesystem::create_directory(widePath(folder.path() + "\\lib"));
  const auto names = platform::fs::listDirectory(folder.path());
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, (std::vector<std::string>{"Z.ts", "a.ts", "b.ts", "lib", "ü.ts"}));
  EXPECT_EQ(platform::fs::isDirectoryEntry(folder.path() + "\\lib"), true);
  EXPECT_EQ(platform::fs::isDirectoryEntry(folder.path() + "\\a.ts"), false);
  // Three answers are possible: true for a folder, false for anything else that exists, and an
  // error when nothing is there.
  const auto missing = platform::fs::isDirectoryEntry(folder.path() + "\\none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_FALSE(platform::fs::listDirectory(folder.path() + "\\a.ts").has_value());

  std::error_code made;
  std::filesystem::create_directory_symlink(widePath(folder.path() + "\\lib"),
                                            widePath(folder.path() + "\\linked"), made);
  if (made) return;  // no links here; the rest held
  // The link itself is judged here, not its target; leadsToDirectory follows it and finds the
  // folder.
  EXPECT_EQ(platform::fs::isDirectoryEntry(folder.path() + "\\linked"), false);
  EXPECT_TRUE(platform::fs::leadsToDirectory(folder.path() + "\\linked"));
}

TEST(WindowsWalk, KnowsWhereAnOpenFileReallyIs) {
  const auto folder = wintest::makeFolder();
  wintest::writeText(folder.path() + "\\fn\\index.ts", "x");
  // The root is resolved too, since the path of an open file comes back in its real form and could
  // not be compared with the root as it was typed.
  const auto root = platform::fs::realPath(folder.path() + "\\fn\\.");
  ASSERT_TRUE(root.has_value()) << root.error().message;
  auto file = platform::openRegularFile(folder.path() + "\\fn\\index.ts");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->size, 1U);
  // The path is asked of the open file, not looked up again by name, so it belongs to the very
  // file whose content will be read.
  const auto opened = platform::fs::openedPath(file->fd.get());
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  EXPECT_TRUE(platform::fs::liesWithin(*opened, *root)) << *opened << " in " << *root;
  // Whole parts are compared: "fn-other" begins with "fn" but is another folder.
  EXPECT_FALSE(platform::fs::liesWithin(*root + "-other\\x", *root));
  EXPECT_TRUE(platform::fs::liesWithin("C:\\Work\\x", "c:\\work"));
  // A root that ends in its own backslash needs no further separator after it.
  EXPECT_TRUE(platform::fs::liesWithin("C:\\x", "C:\\"));
  EXPECT_EQ(platform::openRegularFile(folder.path() + "\\fn").error().message, "Is a directory");
}

}  // namespace
