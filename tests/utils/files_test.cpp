/*
 * Checks, on real directory trees, how a function's files are collected: the walk that chooses
 * them by name and the read that fetches their contents. Most tests call collect(), which runs
 * LoadFiles with a logger that writes to a string under a frozen clock, so that whole warning
 * lines can be compared. Tests that must change files between walk and read call findFiles and
 * readFiles themselves and pass the first one's result to the second. Two kinds of failure are
 * kept apart throughout: an error in the result means nothing was collected, while a file that
 * cannot be read costs a warning and the others still arrive.
 */
#include "utils/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace zolvi::utils {
namespace {

// The collection's error when nothing was collected, before the directory.
const std::string kNothingDeployable =
    "no deployable files (.ts, .tsx, .mts, .cts, .js, .jsx, .mjs, .cjs, .json, .jsonc, .wasm) "
    "found in directory ";

namespace fs = std::filesystem;

std::tm fixedTime() {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024, which
  // the log prints as 2024/01.
  time.tm_year = 2024 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 2;
  time.tm_hour = 13;
  time.tm_min = 4;
  time.tm_sec = 5;
  return time;
}
// What the logger puts before each message under fixedTime(), trailing space included. The two
// must change together, or the comparisons of whole warnings fail.
constexpr const char* kStamp = "2024/01/02 13:04:05 ";

// One collection run with its warnings.
struct Collected {
  platform::Result<std::vector<model::FileItem>> files;
  std::string warnings;

  // Keeps the order of the collection, so comparing the list checks the sorting too. A failed run
  // gives an empty list, which is why the tests assert `files` before they look at names.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (files) {
      for (const auto& file : *files) out.push_back(file.Name);
    }
    return out;
  }
};

// The log text is taken only after LoadFiles has returned, so `warnings` holds what was logged in
// the whole run, also when `files` carries an error.
Collected collect(const std::string& directory) {
  std::ostringstream err;
  platform::log::Logger logger(err, fixedTime);
  auto files = LoadFiles(directory, logger, platform::Environment::current());
  return {std::move(files), err.str()};
}

TEST(LoadFiles, WalksInByteOrderAndKeepsOnlyDeployableExtensions) {
  // Entries are sorted by name within their directory, not by whole path: "lib/util.ts" comes
  // before "lib.ts" because "lib" sorts before "lib.ts", although "." is a smaller byte than "/".
  // Capitals come first, as "Z" is 0x5A and "a" 0x61. Only the last extension of the file's own
  // name counts, in lower case: "foo.d.ts" and even ".ts" are kept, while "foo.TS", "x.ts.bak" and
  // "lib.ts/Makefile" are not.
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  } cases[] = {
      {"typical function",
       {"index.ts", "lib/util.ts", "deno.json", "README.md"},
       {"deno.json", "index.ts", "lib/util.ts"}},
      {"byte order, subdirectory at its name",
       {"a.ts", "Z.ts", "index.ts", "lib/util.ts", "lib.ts"},
       {"Z.ts", "a.ts", "index.ts", "lib/util.ts", "lib.ts"}},
      {"subdirectory before a later file", {"index.ts", "a/index.ts"}, {"a/index.ts", "index.ts"}},
      {"nested levels",
       {"a/b.ts", "a/b/z.ts", "a/b/c/d.ts", "a/a.js"},
       {"a/a.js", "a/b/c/d.ts", "a/b/z.ts", "a/b.ts"}},
      {"extensions by the backward scan",
       {"foo.d.ts", "foo.TS", "foo.Tsx", "noext", ".ts", "x.js", "x.json", "lib.ts/Makefile",
        "rel.1/x.ts", "rel.1/Makefile", "json", "x.ts.bak", "x.map", "x.d.ts.map"},
       {".ts", "foo.d.ts", "rel.1/x.ts", "x.js", "x.json"}},
      {"every module kind the edge runtime imports",
       {"a.tsx", "b.mts", "c.cts", "d.jsx", "e.mjs", "f.cjs", "g.jsonc", "h.wasm", "i.WASM",
        "j.MJS", "k.jsx.txt", "l.html", "m.css", "_templates/page.tsx"},
       {"_templates/page.tsx", "a.tsx", "b.mts", "c.cts", "d.jsx", "e.mjs", "f.cjs", "g.jsonc",
        "h.wasm"}},
      {"no directory is skipped",
       {".hidden/a.ts", "node_modules/m/index.js", ".git/config.json"},
       {".git/config.json", ".hidden/a.ts", "node_modules/m/index.js"}},
  };
  for (const auto& c : cases) {
    const testsupport::TempDir dir;
    // Each file holds its own path, so contents attached to the wrong name show up below.
    for (const auto& file : c.files) dir.write(file, "// " + file);
    const auto run = collect(dir.str());
    ASSERT_TRUE(run.files) << c.what << ": " << run.files.error().message;
    EXPECT_EQ(run.names(), c.expected) << c.what;
    for (const auto& file : *run.files) EXPECT_EQ(file.Content, "// " + file.Name) << c.what;
    EXPECT_EQ(run.warnings, "") << c.what;
  }
}

// On Linux a backslash is an ordinary character of a file name: the file is a\b.ts in the
// directory sub, and no directory "a" exists. The collected name has a slash there all the same.
TEST(LoadFiles, BackslashInAFileNameBecomesASlash) {
  const testsupport::TempDir dir;
  dir.write("sub/a\\b.ts", "x");
  const auto run = collect(dir.str());
  ASSERT_TRUE(run.files) << run.files.error().message;
  EXPECT_EQ(run.names(), std::vector<std::string>{"sub/a/b.ts"});
}

TEST(LoadFiles, ContentIsReadWholeAndUnchanged) {
  const testsupport::TempDir dir;
  // The length is given because a string built from the bare literal would stop at the first NUL,
  // after 9 bytes. The 16 count that NUL, the 0xFF and the closing NUL. The space after \xFF also
  // ends the escape, as the "e" of "end" would be read as another hex digit.
  const std::string binary("line\r\nnul\0\xFF end\0", 16);
  std::string large;
  // Counting lines make every stretch of the text different, so a block that is lost, repeated or
  // out of place cannot go unnoticed.
  for (int i = 0; large.size() < 300000; ++i) large += std::to_string(i) + "\n";
  dir.write("a.ts", binary);
  dir.write("b.js", large);
  // An empty file is still an item of its own, not one to leave out.
  dir.write("c.json", "");
  const auto run = collect(dir.str());
  ASSERT_TRUE(run.files) << run.files.error().message;
  ASSERT_EQ(run.files->size(), 3u);
  EXPECT_EQ((*run.files)[0].Content, binary);
  EXPECT_EQ((*run.files)[1].Content, large);
  EXPECT_EQ((*run.files)[2].Content, "");
}

TEST(LoadFiles, ReadsFilesWhoseSizeIsUnknownBeforehand) {
  // Files of /proc report size 0 and still have content.
  if (!fs::exists("/proc/self/smaps")) GTEST_SKIP() << "no /proc";
  std::ostringstream err;
  platform::log::Logger logger(err, fixedTime);
  // Built by hand in place of a walk, with the recorded size 0. The root is /proc because
  // /proc/self is itself a symbolic link, and it stays inside that directory.
  const FoundFiles found{{"/proc", "/proc"}, {{"/proc/self/smaps", "smaps.ts", 0}}};
  const auto files = readFiles(found, logger, platform::Environment::current());
  ASSERT_EQ(files.size(), 1u) << err.str();
  const std::string_view content = files.at(0).Content;
  EXPECT_GT(content.size(), 4096u);  // more than one read
  // Each mapping in smaps has a "Size:" line below its heading, so this shows real content, and
  // the final line break below shows that the text was not cut within a line.
  EXPECT_NE(content.find("\nSize:"), std::string_view::npos);
  EXPECT_TRUE(content.ends_with("\n"));
}

TEST(LoadFiles, ContentLargerThanAHugePageIsReadWhole) {
  const testsupport::TempDir dir;
  std::string huge;
  // 5 << 20 is 5,242,880 bytes, well over a huge page of 2 MiB. The small files on either side
  // show that reading the large one leaves its neighbours intact.
  for (int i = 0; huge.size() < (5u << 20); ++i) huge += std::to_string(i) + ",";
  dir.write("a.ts", "small");
  dir.write("b.ts", huge);
  dir.write("c.ts", "after");
  const auto run = collect(dir.str());
  ASSERT_TRUE(run.files) << run.files.error().message;
  ASSERT_EQ(run.files->size(), 3u);
  EXPECT_EQ((*run.files)[0].Content, "small");
  // Compared as a truth value, so that a mismatch does not print two strings of five megabytes.
  EXPECT_TRUE((*run.files)[1].Content == huge);
  EXPECT_EQ((*run.files)[2].Content, "after");
}

// Between the walk, which takes the sizes, and the read, files change: each
// arrives with the content it has when it is read.
TEST(LoadFiles, FilesChangedAfterTheWalkArriveAsTheyAreWhenRead) {
  const testsupport::TempDir dir;
  const std::string longer(10000, 'g');
  // The letters in front of the names make the walk's order that of the table, so files[i] can be
  // compared with cases[i] further down.
  const struct {
    const char* name;
    std::string atWalk;
    std::string atRead;
  } cases[] = {
      {"a-grows-a-little.ts", "abc", "abcd"}, {"b-grows-a-lot.ts", "abc", "abc" + longer},
      {"c-shrinks.ts", longer, "short"},      {"d-emptied.ts", "gone", ""},
      {"e-filled.ts", "", "now here"},        {"f-rewritten.ts", "same size", "SAME SIZE"},
      {"g-unchanged.ts", "kept", "kept"},
  };
  for (const auto& c : cases) dir.write(c.name, c.atWalk);
  dir.write("h-vanishes.ts", "x");
  dir.write("i-becomes-a-fifo.ts", "x");
  dir.write("j-last.ts", "last");

  std::ostringstream err;
  platform::log::Logger logger(err, fixedTime);
  const auto env = platform::Environment::current();
  const auto found = findFiles(dir.str(), logger, env);
  ASSERT_TRUE(found) << found.error().message;
  // The seven cases and the three files written after them. The read returns only one of those
  // three, since one vanishes and one becomes a FIFO.
  ASSERT_EQ(found->files.size(), std::size(cases) + 3);

  for (const auto& c : cases) dir.write(c.name, c.atRead);
  fs::remove(dir.path() / "h-vanishes.ts");
  // mkfifo fails on a path that exists, so the regular file has to go first.
  fs::remove(dir.path() / "i-becomes-a-fifo.ts");
  ASSERT_EQ(::mkfifo((dir.path() / "i-becomes-a-fifo.ts").c_str(), 0644), 0);
  const auto files = readFiles(*found, logger, env);

  ASSERT_EQ(files.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(files[i].Name, cases[i].name);
    EXPECT_TRUE(files[i].Content == cases[i].atRead) << cases[i].name;
  }
  EXPECT_EQ(files.back().Name, "j-last.ts");
  EXPECT_EQ(files.back().Content, "last");
  EXPECT_EQ(err.str(), std::string(kStamp) + "Warning: failed to read file " + dir.str() +
                           "/h-vanishes.ts: No such file or directory\n" + kStamp +
                           "Warning: failed to read file " + dir.str() +
                           "/i-becomes-a-fifo.ts: not a regular file\n");
}

// A FIFO would block the read until a writer came, /dev/zero would never end.
TEST(LoadFiles, AnythingButARegularFileCostsAWarningAndNeverBlocks) {
  const testsupport::TempDir dir;
  dir.write("good.ts", "ok");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.ts").c_str(), 0644), 0);
  // These targets lie outside the directory too, but the warning expected is the one about the
  // kind of file. A link out to a regular file gets the other message, as
  // LinksLeadingOutOfTheDirectoryAreLeftOut shows.
  fs::create_symlink("/dev/zero", dir.path() / "zero.ts");
  fs::create_symlink("/dev/null", dir.path() / "null.js");
  const auto run = collect(dir.str());
  ASSERT_TRUE(run.files) << run.files.error().message;
  EXPECT_EQ(run.names(), std::vector<std::string>{"good.ts"});
  std::string expected;
  // In the byte order of the walk, which is also the order of the warnings, not the order in which
  // the files were made.
  for (const char* name : {"null.js", "pipe.ts", "zero.ts"}) {
    expected += std::string(kStamp) + "Warning: failed to read file " + dir.str() + "/" + name +
                ": not a regular file\n";
  }
  EXPECT_EQ(run.warnings, expected);
}

TEST(LoadFiles, EverySpellingOfTheDirectoryGivesTheSameNames) {
  const testsupport::TempDir dir;
  dir.write("fn/index.ts", "x");
  dir.write("fn/lib/util.ts", "y");
  const std::string absolute = (dir.path() / "fn").string();
  // Relative to the working directory of the test, so it usually climbs with ".." first.
  const std::string relative = fs::relative(dir.path() / "fn").string();
  for (const auto& spelling :
       {absolute, absolute + "/", absolute + "//", dir.str() + "/./fn", dir.str() + "/fn/../fn",
        relative, "./" + relative, relative + "/"}) {
    const auto run = collect(spelling);
    ASSERT_TRUE(run.files) << spelling << ": " << run.files.error().message;
    EXPECT_EQ(run.names(), (std::vector<std::string>{"index.ts", "lib/util.ts"})) << spelling;
  }
}

TEST(LoadFiles, UnreadableFileCostsOneWarning) {
  const testsupport::TempDir dir;
  dir.write("fn/good.ts", "ok");
  // The target would lie outside fn, but it does not exist, and that is what the warning reports.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "fn/broken.ts");
  const std::string relative = fs::relative(dir.path() / "fn").string();
  const auto run = collect("./" + relative + "/");
  ASSERT_TRUE(run.files) << run.files.error().message;
  EXPECT_EQ(run.names(), std::vector<std::string>{"good.ts"});
  // The warning names the cleaned walk path.
  EXPECT_EQ(run.warnings, std::string(kStamp) + "Warning: failed to read file " + relative +
                              "/broken.ts: No such file or directory\n");
}

// A candidate that fails to read does not count as collected. With the README passed over for its
// extension, the run ends in the same error as an empty directory, after the warning.
TEST(LoadFiles, OnlyCandidateUnreadableMeansNothingToDeploy) {
  const testsupport::TempDir dir;
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "broken.ts");
  dir.write("README.md", "docs");
  const auto run = collect(dir.str());
  ASSERT_FALSE(run.files);
  EXPECT_EQ(run.files.error().message, kNothingDeployable + dir.str());
  EXPECT_NE(run.warnings.find("Warning: failed to read file "), std::string::npos);
}

TEST(LoadFiles, SymbolicLinksAreEntriesNeverDescended) {
  const testsupport::TempDir dir;
  dir.write("outside/x.ts", "outside");
  // Not deployable under its own name. It is collected only through alias.ts and relative.ts,
  // because the name of the link decides and not that of its target.
  dir.write("fn/lib/real.txt", "target content");
  dir.write("fn/index.ts", "entry");
  // Without a deployable extension this link is passed over silently, and x.ts behind it is not
  // collected.
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "fn/linked");
  fs::create_directory_symlink(dir.path() / "fn/lib", dir.path() / "fn/linked.ts");
  fs::create_symlink(dir.path() / "fn/lib/real.txt", dir.path() / "fn/alias.ts");
  fs::create_symlink("lib/../lib/real.txt", dir.path() / "fn/relative.ts");
  const std::string root = (dir.path() / "fn").string();
  const auto run = collect(root);
  ASSERT_TRUE(run.files) << run.files.error().message;
  EXPECT_EQ(run.names(), (std::vector<std::string>{"alias.ts", "index.ts", "relative.ts"}));
  EXPECT_EQ((*run.files)[0].Content, "target content");
  EXPECT_EQ((*run.files)[2].Content, "target content");
  // A link to a directory with a deployable name is read like a file, and fails.
  EXPECT_EQ(run.warnings, std::string(kStamp) + "Warning: failed to read file " + root +
                              "/linked.ts: Is a directory\n");
}

// A link out of the collected directory would upload what it points at (the
// job's environment, a key elsewhere): it is left out with a warning.
TEST(LoadFiles, LinksLeadingOutOfTheDirectoryAreLeftOut) {
  const testsupport::TempDir dir;
  dir.write("secret.json", "{\"key\":\"do not upload\"}");
  dir.write("fn/index.ts", "entry");
  // The path of this directory begins with the characters of "fn", so a check that compared the
  // beginnings of paths without regard to the separator would take it for inside.
  dir.write("fn-sibling/x.ts", "sibling");
  fs::create_symlink("/proc/self/environ", dir.path() / "fn/env.json");
  fs::create_symlink(dir.path() / "secret.json", dir.path() / "fn/absolute.json");
  fs::create_symlink("../secret.json", dir.path() / "fn/relative.json");
  fs::create_symlink("../fn-sibling/x.ts", dir.path() / "fn/sibling.ts");
  // The first step of this link stays inside fn and only the second leaves it: where the chain
  // ends is what counts.
  fs::create_symlink("relative.json", dir.path() / "fn/chained.json");
  const std::string root = (dir.path() / "fn").string();
  const auto run = collect(root);
  ASSERT_TRUE(run.files) << run.files.error().message;
  EXPECT_EQ(run.names(), std::vector<std::string>{"index.ts"});
  std::string expected;
  for (const char* name :
       {"absolute.json", "chained.json", "env.json", "relative.json", "sibling.ts"}) {
    expected += std::string(kStamp) + "Warning: failed to read file " + root + "/" + name +
                ": a symbolic link leads outside the directory " + root + "\n";
  }
  EXPECT_EQ(run.warnings, expected);
}

// The check is made again on the file that the read opens: a link swapped
// after the walk cannot take it elsewhere.
TEST(LoadFiles, LinkSwappedAfterTheWalkIsLeftOut) {
  const testsupport::TempDir dir;
  dir.write("outside.ts", "outside");
  dir.write("fn/inside.ts", "inside");
  // Points inside at the time of the walk, which therefore accepts it. The single warning expected
  // below comes from the read.
  fs::create_symlink("inside.ts", dir.path() / "fn/link.ts");
  std::ostringstream err;
  platform::log::Logger logger(err, fixedTime);
  const auto env = platform::Environment::current();
  const std::string root = (dir.path() / "fn").string();
  const auto found = findFiles(root, logger, env);
  ASSERT_TRUE(found) << found.error().message;
  fs::remove(dir.path() / "fn/link.ts");
  fs::create_symlink("../outside.ts", dir.path() / "fn/link.ts");
  const auto files = readFiles(*found, logger, env);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "inside.ts");
  EXPECT_EQ(err.str(), std::string(kStamp) + "Warning: failed to read file " + root +
                           "/link.ts: a symbolic link leads outside the directory " + root + "\n");
}

// The link passes the check that the root is a directory, but the walk treats it as a plain entry.
// The error is therefore that nothing was found, not that it is no directory.
TEST(LoadFiles, RootThatIsALinkToADirectoryIsNotDescended) {
  const testsupport::TempDir dir;
  dir.write("real/index.ts", "x");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  const std::string link = (dir.path() / "link").string();
  const auto run = collect(link);
  ASSERT_FALSE(run.files);
  EXPECT_EQ(run.files.error().message, kNothingDeployable + link);
}

TEST(LoadFiles, FatalErrorsBeforeTheWalk) {
  const testsupport::TempDir dir;
  dir.write("file.ts", "x");
  dir.write("docs/README.md", "x");
  fs::create_directory(dir.path() / "empty");
  const std::string file = (dir.path() / "file.ts").string();
  const std::string missing = (dir.path() / "missing").string();
  // The slash at the end must come back in the message: this error repeats the directory as the
  // caller spelled it, whereas warnings name the cleaned path.
  const std::string empty = (dir.path() / "empty").string() + "/";
  const std::string docs = (dir.path() / "docs").string();
  const struct {
    std::string directory;
    std::string message;
  } cases[] = {
      {missing, "directory does not exist or is not accessible: No such file or directory"},
      {file + "/sub", "directory does not exist or is not accessible: Not a directory"},
      {file, file + " is not a directory"},
      {empty, kNothingDeployable + empty},
      {docs, kNothingDeployable + docs},
  };
  for (const auto& c : cases) {
    const auto run = collect(c.directory);
    ASSERT_FALSE(run.files) << c.directory;
    EXPECT_EQ(run.files.error().message, c.message);
    EXPECT_EQ(run.warnings, "");
  }
}

// Builds a chain of directories whose full path exceeds PATH_MAX, working
// relative to descriptors because the paths themselves cannot be used.
class TooDeepChain {
 public:
  // Makes `top` and 24 directories below it with names of 200 bytes. With separators that is 24 *
  // 201 = 4,824 bytes, past the 4,096 of PATH_MAX, while each name stays below the limit of 255
  // for one component.
  TooDeepChain(const fs::path& parent, const std::string& top) : parent_(parent), top_(top) {
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    std::string name = top;
    for (int level = 0; level < kLevels && fd >= 0; ++level) {
      ::mkdirat(fd, name.c_str(), 0755);
      // Opened before the parent is closed, since the name is resolved against the parent's
      // descriptor. If it fails, the negative descriptor ends the loop.
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
      name = std::string(200, 'd');
    }
    if (fd >= 0) ::close(fd);
  }
  // Needs the parent directory to be there still, so a chain is declared after its TempDir and is
  // thus destroyed before it.
  ~TooDeepChain() {
    const int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY);
    removeAt(fd, top_, kLevels);
    ::close(fd);
  }

 private:
  static constexpr int kLevels = 25;
  // Works from the bottom up, because AT_REMOVEDIR removes only empty directories. One descriptor
  // stays open for each level while the recursion goes down.
  static void removeAt(int fd, const std::string& name, int levels) {
    if (levels > 1) {
      const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      if (inner >= 0) {
        removeAt(inner, std::string(200, 'd'), levels - 1);
        ::close(inner);
      }
    }
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  fs::path parent_;
  std::string top_;
};

TEST(LoadFiles, EntryThatCannotBeReachedStopsTheWholeWalk) {
  const testsupport::TempDir dir;
  // Sorts before "deep", so the walk meets it first. The run must still fail as a whole and not
  // return a partial collection.
  dir.write("a.ts", "collected first");
  const TooDeepChain chain(dir.path(), "deep");
  const auto run = collect(dir.str());
  ASSERT_FALSE(run.files);
  // How deep the walk gets depends on the length of the temporary directory's path, so only the
  // beginning and the end of the message are fixed.
  EXPECT_TRUE(run.files.error().message.starts_with("failed to traverse directory: " + dir.str() +
                                                    "/deep/"))
      << run.files.error().message;
  EXPECT_TRUE(run.files.error().message.ends_with(": File name too long"))
      << run.files.error().message;
}

TEST(LoadFiles, UnreadableFileBeforeAFailingEntryIsStillReported) {
  const testsupport::TempDir dir;
  // Named to sort before "deep": its warning must not be lost when the walk fails later on.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "a-broken.ts");
  const TooDeepChain chain(dir.path(), "deep");
  const auto run = collect(dir.str());
  ASSERT_FALSE(run.files);
  EXPECT_EQ(run.warnings, std::string(kStamp) + "Warning: failed to read file " + dir.str() +
                              "/a-broken.ts: No such file or directory\n");
}

TEST(LoadFiles, DirectoryThatCannotBeListedStopsTheWholeWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const testsupport::TempDir dir;
  dir.write("fn/a.ts", "x");
  dir.write("fn/private/b.ts", "x");
  const fs::path locked = dir.path() / "fn/private";
  fs::permissions(locked, fs::perms::none);
  const std::string root = (dir.path() / "fn").string();
  const auto nested = collect(root);
  fs::permissions(dir.path() / "fn", fs::perms::none);
  const auto top = collect(root);
  // The outer directory comes first, as nothing inside it can be reached without its permissions.
  // Both are restored before the assertions, because a failing ASSERT leaves the test at once and
  // TempDir could not then remove the tree.
  fs::permissions(dir.path() / "fn", fs::perms::owner_all);
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(nested.files);
  EXPECT_EQ(nested.files.error().message,
            "failed to traverse directory: " + root + "/private: Permission denied");
  ASSERT_FALSE(top.files);
  EXPECT_EQ(top.files.error().message,
            "failed to traverse directory: " + root + ": Permission denied");
}

}  // namespace
}  // namespace zolvi::utils
