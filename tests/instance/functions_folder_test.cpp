#include "instance/functions_folder/functions_folder.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

namespace fs = std::filesystem;
using testsupport::filesBelow;
using testsupport::TempDir;

std::unique_ptr<FunctionsFolder> openFolder(const TempDir& dir,
                                            FunctionsFolderSettings settings = {}) {
  auto folder = FunctionsFolder::open(dir.str(), std::move(settings));
  EXPECT_TRUE(folder.has_value()) << folder.error().message;
  return folder ? std::move(*folder) : nullptr;
}

// A file system without RENAME_EXCHANGE, as the kernel answers for one.
int refuseExchange(int fromFd, const char* from, int toFd, const char* to, unsigned flags) {
  if ((flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return ::renameat2(fromFd, from, toFd, to, flags);
}

class FunctionsFolderTest : public testing::TestWithParam<bool> {};

// With RENAME_EXCHANGE and without it, a redeploy leaves exactly the new
// version's files, with modes the runtime's user can read, and nothing in
// the staging folder.
TEST_P(FunctionsFolderTest, PublishReplacesTheWholeFolder) {
  const bool exchanges = GetParam();
  TempDir dir;
  FunctionsFolderSettings settings;
  if (!exchanges) settings.rename = refuseExchange;
  auto folder = openFolder(dir, settings);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->exchangesAtomically(), exchanges);

  ASSERT_TRUE(folder->publish("f", {{"index.ts", "v1"}, {"lib/a.ts", "a1"}}));
  EXPECT_EQ(filesBelow(dir.path() / "f"),
            (std::map<std::string, std::string>{{"index.ts", "v1"}, {"lib/a.ts", "a1"}}));
  ASSERT_TRUE(folder->publish("f", {{"index.ts", "v2"}, {"b.ts", "b2"}}));
  EXPECT_EQ(filesBelow(dir.path() / "f"),
            (std::map<std::string, std::string>{{"b.ts", "b2"}, {"index.ts", "v2"}}));
  EXPECT_TRUE(*folder->holds("f", {{"index.ts", "v2"}, {"b.ts", "b2"}}));
  EXPECT_FALSE(*folder->holds("f", {{"index.ts", "v2"}}));
  EXPECT_TRUE(fs::is_empty(dir.path() / kStagingFolder));

  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((dir.path() / "f/index.ts").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  ASSERT_TRUE(folder->remove("f"));
  EXPECT_FALSE(fs::exists(dir.path() / "f"));
  EXPECT_TRUE(folder->remove("f"));  // already gone is fine
  EXPECT_TRUE(fs::is_empty(dir.path() / kStagingFolder));
}

INSTANTIATE_TEST_SUITE_P(Exchange, FunctionsFolderTest, testing::Bool(),
                         [](const auto& param) { return param.param ? "Atomic" : "RenameAway"; });

TEST(FunctionsFolder, NeverReplacesAFolderThatAppearedBeforeTheSwap) {
  TempDir dir;
  FunctionsFolderSettings settings;
  // Someone places the folder between the build and the swap.
  settings.beforeSwap = [&](std::string_view) { dir.write("f/index.ts", "theirs"); };
  auto folder = openFolder(dir, settings);
  ASSERT_TRUE(folder);
  // Publish had seen no folder, so it must not replace the one that came.
  EXPECT_FALSE(folder->publish("f", {{"index.ts", "ours"}}));
  EXPECT_EQ(testsupport::readFile(dir.path() / "f/index.ts"), "theirs");
}

TEST(FunctionsFolder, WritesOnlyTheSharedFilesThatChangedAndLeavesTheOthers) {
  TempDir dir;
  dir.write("_shared/by-hand.ts", "kept");
  auto folder = openFolder(dir);
  ASSERT_TRUE(folder);
  auto first = folder->writeShared({{"a.ts", "a"}, {"deep/b.ts", "b"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<std::string>{"a.ts", "deep/b.ts"}));
  auto second = folder->writeShared({{"a.ts", "a"}, {"deep/b.ts", "b2"}, {"c.ts", "c"}});
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (std::vector<std::string>{"deep/b.ts", "c.ts"}));
  EXPECT_EQ(filesBelow(dir.path() / "_shared"),
            (std::map<std::string, std::string>{
                {"a.ts", "a"}, {"by-hand.ts", "kept"}, {"c.ts", "c"}, {"deep/b.ts", "b2"}}));
}

TEST(FunctionsFolder, EmptiesTheStagingFolderLeftByACrash) {
  TempDir dir;
  dir.write(std::string(kStagingFolder) + "/build-0/index.ts", "half");
  auto folder = openFolder(dir);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(fs::is_empty(dir.path() / kStagingFolder));
}

// The folder is made 0755 whatever the umask: under umask 0 the runtime's
// functions would otherwise be anyone's to change.
TEST(FunctionsFolder, CreatesTheFolderWithItsOwnModeWhateverTheUmask) {
  TempDir parent;
  const auto path = parent.path() / "a" / "functions";
  const mode_t previous = ::umask(0);
  auto folder = FunctionsFolder::open(path.string());
  ::umask(previous);
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// The staging folder swapped for a link after the start: every step fails,
// and nothing where the link points is written or removed.
TEST(FunctionsFolder, AStagingFolderReplacedByALinkMakesStepsFailNeverReachOutside) {
  TempDir dir;
  TempDir outside;
  auto folder = openFolder(dir);
  ASSERT_TRUE(folder);
  ASSERT_TRUE(folder->publish("f", {{"index.ts", "v1"}}));
  for (const char* name : {"build-1/keep.ts", "build-2/keep.ts", "removed-1/keep.ts"}) {
    outside.write(name, "theirs");
  }
  const auto before = filesBelow(outside.path());
  fs::remove_all(dir.path() / kStagingFolder);
  fs::create_directory_symlink(outside.path(), dir.path() / kStagingFolder);

  EXPECT_FALSE(folder->publish("f", {{"index.ts", "v2"}}));
  EXPECT_FALSE(folder->publish("g", {{"index.ts", "g"}}));
  EXPECT_FALSE(folder->remove("f"));
  EXPECT_EQ(filesBelow(outside.path()), before);
  EXPECT_EQ(filesBelow(dir.path() / "f"), (std::map<std::string, std::string>{{"index.ts", "v1"}}));
}

// A second writer of the same folder is refused at once, and the first
// keeps its staging folder.
TEST(FunctionsFolder, OneWriterAtATime) {
  TempDir dir;
  auto first = openFolder(dir);
  ASSERT_TRUE(first);
  auto second = FunctionsFolder::open(dir.str());
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message.find("is in use by another zolvi-instance"), std::string::npos)
      << second.error().message;
  EXPECT_TRUE(first->publish("f", {{"index.ts", "v1"}}));
}

}  // namespace
}  // namespace zolvi::instance
