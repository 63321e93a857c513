/*
 * Checks temporary files and directories, recursive directory creation, and writes confined below
 * one output directory, all against the real file system. Each test works inside its own TempDir,
 * so the paths it expects are built from that directory's name at run time. Clean-up is tested
 * through scope: an inner block ends, the values in it are destroyed, and the parent must then be
 * empty. The confinement tests first lay out links, pipes and plain files, then run a table of
 * names through one open directory object, and finally look outside it for stray files. That
 * object remembers what it has written, so the order of the table rows matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/confined_directory.hpp"
#include "platform/fs/temp_file.hpp"
#include "platform/unique_fd.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;

TEST(TempFile, IsNewOwnerOnlyAndGoneWithTheValue) {
  TempDir dir;
  std::string first;
  {
    auto file = TempFile::create(dir.str(), "parse-eszip-*.ts");
    ASSERT_TRUE(file) << file.error().message;
    first = file->path();
    EXPECT_TRUE(first.starts_with(dir.str() + "/parse-eszip-"));
    EXPECT_TRUE(first.ends_with(".ts"));
    // The 13 skipped characters are "/" plus the 12 of "parse-eszip-"; 16 adds the 3 of ".ts", so
    // what remains is exactly the text that replaced "*".
    const std::string digits =
        first.substr(dir.str().size() + 13, first.size() - dir.str().size() - 16);
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The first file still exists here, so the same pattern has to yield another name.
    auto second = TempFile::create(dir.str(), "parse-eszip-*.ts");
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), first);

    ASSERT_TRUE(file->write("console.log(1);\n"));
    ASSERT_TRUE(file->write("more"));
    // Closing ends writing but not the file's life: the path can still be read afterwards, and
    // only the end of the block removes it.
    file->close();
    EXPECT_EQ(readFile(first), "console.log(1);\nmore");
    EXPECT_FALSE(file->write("after close"));
  }
  EXPECT_TRUE(stdfs::is_empty(dir.path()));
}

TEST(TempFile, ReportsADirectoryItCannotCreateIn) {
  TempDir dir;
  auto file = TempFile::create(dir.str() + "/missing", "x-*.ts");
  ASSERT_FALSE(file);
  // The part that replaces "*" can't be known in advance, so only the text on either side of it is
  // compared.
  EXPECT_TRUE(file.error().message.starts_with("open " + dir.str() + "/missing/x-"));
  EXPECT_TRUE(file.error().message.ends_with(".ts: No such file or directory"))
      << file.error().message;
}

// A pattern without "*" is one exact name, never an existing file.
TEST(TempFile, TakesAnExactNameOnlyWhenItIsFree) {
  TempDir dir;
  {
    auto file = TempFile::create(dir.str(), "script.ts");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->path(), dir.str() + "/script.ts");
    // This must run while the first value is alive, because its destruction frees the name again.
    auto again = TempFile::create(dir.str(), "script.ts");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "open " + dir.str() + "/script.ts: File exists");
  }
  EXPECT_TRUE(stdfs::is_empty(dir.path()));
}

TEST(TempDirectory, IsNewOwnerOnlyAndGoneWithItsContent) {
  TempDir parent;
  std::string path;
  {
    auto first = TempDirectory::create(parent.str(), "zolvi-eszip-");
    ASSERT_TRUE(first) << first.error().message;
    path = first->path();
    EXPECT_TRUE(path.starts_with(parent.str() + "/zolvi-eszip-")) << path;
    // One "/", the 12 characters of "zolvi-eszip-" and 6 generated ones; the failure message
    // further down shows the same six places as XXXXXX.
    EXPECT_EQ(path.size(), parent.str().size() + 1 + 12 + 6);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    auto second = TempDirectory::create(parent.str(), "zolvi-eszip-");
    ASSERT_TRUE(second);
    EXPECT_NE(second->path(), path);
    // Whatever was left in it goes with it.
    stdfs::create_directories(path + "/left/over");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // block ends. A removal that handles only empty directories would fail on this nested content.
    std::ofstream(path + "/left/over/file") << "x";
  }
  EXPECT_TRUE(stdfs::is_empty(parent.path()));

  auto missing = TempDirectory::create(parent.str() + "/missing", "x-");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "mkdir " + parent.str() + "/missing/x-XXXXXX: No such file or directory");
}

TEST(CreateDirectories, MakesEveryMissingParentAndAcceptsExistingOnes) {
  TempDir dir;
  // The doubled and the trailing slash must not count as empty names: the result is a/b/c.
  const std::string nested = dir.str() + "/a/b//c/";
  ASSERT_TRUE(createDirectories(nested, 0755, "shown"));
  EXPECT_TRUE(stdfs::is_directory(dir.path() / "a/b/c"));
  EXPECT_TRUE(createDirectories(nested, 0755, "shown"));
  stdfs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
  // A link to a directory is accepted as a parent here, unlike in makeSubdirectory, which refuses
  // links.
  EXPECT_TRUE(createDirectories(dir.str() + "/link/b", 0755, "shown"));

  dir.write("file", "x");
  // The third argument is the name that errors show in place of the real path. Here a plain file
  // stands where a parent is needed; in the next call it is the target itself.
  auto below = createDirectories(dir.str() + "/file/sub", 0755, "out/sub");
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().message, "mkdir out/sub: Not a directory");
  auto itself = createDirectories(dir.str() + "/file", 0755, "out");
  ASSERT_FALSE(itself);
  EXPECT_EQ(itself.error().message, "mkdir out: Not a directory");
}

// The output directory "out" holds links that lead elsewhere; every write
// either lands below it or fails without touching anything outside.
TEST(ConfinedDirectory, WritesBelowTheDirectoryOnly) {
  TempDir dir;
  TempDir outside;
  const stdfs::path root = dir.path() / "out";
  stdfs::create_directories(root / "real");
  stdfs::create_directory_symlink("real", root / "alias");
  // Following this link from "out" reaches dir, so up/x.ts would land in the same place as
  // ../x.ts.
  stdfs::create_directory_symlink("..", root / "up");
  stdfs::create_directory_symlink(outside.path(), root / "away");
  // The target lies below the root, yet the table expects a refusal: an absolute link counts as
  // leading outside, while the relative "alias" is followed.
  stdfs::create_directory_symlink(root / "real", root / "absolute");
  // The target does not exist, so an open that creates files and follows links would make it in
  // the outside directory.
  stdfs::create_symlink(outside.path() / "dangling.ts", root / "dangling.ts");
  // These 26 characters outnumber the 18 of "content of file.ts", so a write without truncation
  // would leave a tail and fail the comparison.
  dir.write("out/file.ts", "old content that is longer");
  // Nobody reads this pipe, so an ordinary blocking open for writing would hang the test instead
  // of returning an error.
  ASSERT_EQ(::mkfifo((root / "pipe.ts").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root / "read-pipe.ts").c_str(), 0600), 0);
  // With a reader the open succeeds; the write must still not wait for it.
  const UniqueFd reader(::open((root / "read-pipe.ts").c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_GE(reader.get(), 0);

  auto directory = ConfinedDirectory::open(root.string(), "out");
  ASSERT_TRUE(directory) << directory.error().message;
  struct Case {
    std::string name;
    std::string writtenTo;  // below root; empty when refused
    std::string error;
  };
  // All rows share one directory object, which refuses to write a file twice, so each accepted row
  // must reach a different file. In "/a/../b.ts" the ".." cancels "a"; "a/../../x.ts" has one ".."
  // too many and is refused.
  const Case cases[] = {
      {"index.ts", "index.ts", ""},
      {"///lib/./deep//x.ts", "lib/deep/x.ts", ""},
      {"/a/../b.ts", "b.ts", ""},
      {"file.ts", "file.ts", ""},
      {"alias/via-link.ts", "real/via-link.ts", ""},
      {"../x.ts", "", "the path leads outside the directory out"},
      {"a/../../x.ts", "", "the path leads outside the directory out"},
      {"", "", "the path names the directory out itself"},
      {"/./", "", "the path names the directory out itself"},
      {"real", "", "open out/real: Is a directory"},
      {"up/x.ts", "", "open out/up: a symbolic link leads outside the directory out"},
      {"away/x.ts", "", "open out/away: a symbolic link leads outside the directory out"},
      {"away/new/x.ts", "", "open out/away: a symbolic link leads outside the directory out"},
      {"absolute/x.ts", "", "open out/absolute: a symbolic link leads outside the directory out"},
      {"dangling.ts", "", "open out/dangling.ts: a symbolic link leads outside the directory out"},
      {"file.ts/x.ts", "", "open out/file.ts: Not a directory"},
      {"pipe.ts", "", "open out/pipe.ts: not a regular file"},
      {"read-pipe.ts", "", "open out/read-pipe.ts: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = directory->writeFile(c.name, "content of " + c.name, 0644, 0755);
    if (c.writtenTo.empty()) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, c.error);
    } else {
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_EQ(readFile(root / c.writtenTo), "content of " + c.name);
    }
  }
  // Also covers away/new/x.ts: not even the folder "new" may be created before the refusal.
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  // The place where ../x.ts, a/../../x.ts and up/x.ts would have ended up.
  EXPECT_FALSE(stdfs::exists(dir.path() / "x.ts"));
}

// A folder made or reused below the output directory for a function is no
// link at any of its parts, even one that stays below; files written through
// it land inside it.
TEST(ConfinedDirectory, MakesSubdirectoriesThatAreNoLinks) {
  TempDir dir;
  TempDir outside;
  const stdfs::path root = dir.path() / "out";
  stdfs::create_directories(root / "real");
  stdfs::create_directory_symlink("real", root / "alias");
  stdfs::create_directory_symlink(outside.path(), root / "away");
  stdfs::create_symlink(outside.path() / "missing", root / "dangling");
  dir.write("out/file", "");
  const auto directory = ConfinedDirectory::open(root.string(), "out");
  ASSERT_TRUE(directory) << directory.error().message;
  // For a longer path the message names the part that stopped it, so "away/new" reports out/away.
  const std::pair<std::string, std::string> cases[] = {
      {"alias", "out/alias is a symbolic link"},
      {"away", "out/away is a symbolic link"},
      {"away/new", "out/away is a symbolic link"},
      {"dangling", "out/dangling is a symbolic link"},
      {"real/alias2", ""},  // made: below a real folder
      {"file", "open out/file: Not a directory"},
      {"file/new", "open out/file: Not a directory"},
  };
  for (const auto& [relative, message] : cases) {
    SCOPED_TRACE(relative);
    // "shown" labels only the directory being made; a failure is reported under the parent's label
    // "out".
    auto made = directory->makeSubdirectory(relative, 0755, "shown");
    if (message.empty()) {
      EXPECT_TRUE(made) << made.error().message;
    } else {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().message, message);
    }
  }
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_FALSE(stdfs::exists(outside.path() / "missing"));

  // "real" exists already and "new/deeper" lacks both parts, so reuse and creation are both
  // exercised.
  for (const std::string relative : {"real", "new/deeper"}) {
    auto made = directory->makeSubdirectory(relative, 0755, "fn");
    ASSERT_TRUE(made) << made.error().message;
    ASSERT_TRUE(made->writeFile("lib/x.ts", relative, 0644, 0755));
    EXPECT_EQ(readFile(root / relative / "lib/x.ts"), relative);
    // For "real" this would be out/x.ts, still inside the parent, but the limit is now the
    // subdirectory itself, named by its own label "fn".
    const auto outOfIt = made->writeFile("../x.ts", "x", 0644, 0755);
    ASSERT_FALSE(outOfIt);
    EXPECT_EQ(outOfIt.error().message, "the path leads outside the directory fn");
  }
}

// One directory never writes one file twice: a second name that reaches a
// file written already (the same name spelled otherwise, a link or a hard
// link to it) is refused before the file changes. Each new directory object
// starts afresh.
TEST(ConfinedDirectory, NeverWritesOneFileOfItsOwnTwice) {
  TempDir dir;
  const stdfs::path root = dir.path() / "out";
  stdfs::create_directories(root);
  dir.write("out/old.ts", "old");
  // Two names for one file with no link to resolve, so comparing paths alone could not detect the
  // repeat.
  stdfs::create_hard_link(root / "old.ts", root / "hard.ts");
  stdfs::create_symlink("a.ts", root / "alias.ts");
  auto directory = ConfinedDirectory::open(root.string(), "out");
  ASSERT_TRUE(directory) << directory.error().message;
  const std::string again = ": an earlier file was written there already";
  // The order is essential: a.ts must be written first for the next three rows to be repeats, and
  // old.ts before hard.ts. The last row shares only its final name with a.ts and is accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"a.ts", ""},
      {"a.ts", "open out/a.ts" + again},
      {"/./lib/../a.ts", "open out/a.ts" + again},
      {"alias.ts", "open out/alias.ts" + again},
      {"old.ts", ""},
      {"hard.ts", "open out/hard.ts" + again},
      {"lib/a.ts", ""},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    auto written = directory->writeFile(name, "from " + name, 0644, 0755);
    if (message.empty()) {
      EXPECT_TRUE(written) << written.error().message;
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, message);
    }
  }
  // The content still comes from the first writer, which shows that the refused rows left the file
  // alone.
  EXPECT_EQ(readFile(root / "a.ts"), "from a.ts");
  EXPECT_EQ(readFile(root / "old.ts"), "from old.ts");
  EXPECT_EQ(readFile(root / "lib/a.ts"), "from lib/a.ts");

  // The earlier object is still alive, so the record of written files belongs to each object and
  // not to the directory on disk.
  auto later = ConfinedDirectory::open(root.string(), "out");
  ASSERT_TRUE(later);
  ASSERT_TRUE(later->writeFile("a.ts", "short", 0644, 0755));
  // Without truncation, "short" over "from a.ts" would read "shorta.ts".
  EXPECT_EQ(readFile(root / "a.ts"), "short");  // replaced whole, not overwritten
}

}  // namespace
}  // namespace platform::fs
