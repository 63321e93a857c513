// Writes below the output directory on Windows: nothing outside it, through
// ".." or a link, and no name that Windows would store as another.

#include "platform/fs/confined_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "test_folder.hpp"

namespace {

using platform::fs::ConfinedDirectory;
using wintest::readText;

// One directory object stays in use while a second one, open on the same folder, replaces a file
// between its two writes.
TEST(WindowsConfinedDirectory, WritesBelowTheDirectoryMakingFoldersOnTheWay) {
  const auto folder = wintest::makeFolder();
  const std::string out = folder.path() + "\\out";
  ASSERT_TRUE(platform::fs::createDirectories(out + "\\deeper", 0755, "out"));
  // The second argument is the name that error messages show in place of the real path: the
  // failures tested below read "open out\...", although the folder is a temporary one with another
  // name.
  auto directory = ConfinedDirectory::open(out, "out");
  ASSERT_TRUE(directory.has_value()) << directory.error().message;

  // Neither lib nor ü exists yet, so the write has to make both. The content is longer than its
  // replacement: writing "second" over the first six bytes without cutting the file would leave
  // "secondand long".
  ASSERT_TRUE(directory->writeFile("lib/ü/a.ts", "first and long", 0644, 0755));
  // A later download (another directory object) replaces the file whole.
  auto later = ConfinedDirectory::open(out, "out");
  ASSERT_TRUE(later.has_value()) << later.error().message;
  // This name cleans to the one written above: the leading slash and "." fall away and "ü/.."
  // cancels out, which leaves lib/ü/a.ts. The write needs the second object, since one object
  // refuses to write the same file twice.
  ASSERT_TRUE(later->writeFile("/lib/./ü/../ü/a.ts", "second", 0644, 0755));
  EXPECT_EQ(readText(out + "\\lib\\ü\\a.ts"), "second");  // replaced whole, not overwritten
  // A stream in text mode would turn the lone "\n" into "\r\n". The content holds both endings,
  // and readText opens the file in binary, so a change to either would show.
  ASSERT_TRUE(directory->writeFile("crlf.ts", "a\nb\r\n", 0644, 0755));
  EXPECT_EQ(readText(out + "\\crlf.ts"), "a\nb\r\n");
}

TEST(WindowsConfinedDirectory, RefusesNamesWindowsCannotHoldAsTheyAre) {
  const auto folder = wintest::makeFolder();
  auto directory = ConfinedDirectory::open(folder.path(), "out");
  ASSERT_TRUE(directory.has_value());
  // Each row gives a name and the whole message expected for it. The name may be bad in its last
  // part or in a folder on the way, and a device name counts in either letter case and with an
  // extension after it.
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"a.ts:hidden",
       "the name holds \":\" (an alternate data stream), which Windows cannot keep as it is"},
      {"NUL", "the name holds a device name, which Windows cannot keep as it is"},
      {"lib/con.ts", "the name holds a device name, which Windows cannot keep as it is"},
      {"com1 .txt", "the name holds a device name, which Windows cannot keep as it is"},
      {"COM\u00b9", "the name holds a device name, which Windows cannot keep as it is"},
      {"lib/com\u00b2.ts", "the name holds a device name, which Windows cannot keep as it is"},
      {"COM\u00b3", "the name holds a device name, which Windows cannot keep as it is"},
      {"LPT\u00b9.txt", "the name holds a device name, which Windows cannot keep as it is"},
      {"lpt\u00b2", "the name holds a device name, which Windows cannot keep as it is"},
      {"LPT\u00b3", "the name holds a device name, which Windows cannot keep as it is"},
      {"CONIN$", "the name holds a device name, which Windows cannot keep as it is"},
      {"conout$.log", "the name holds a device name, which Windows cannot keep as it is"},
      {"lib./a.ts",
       "the name holds a part ending in a dot or a blank, which Windows cannot keep as it is"},
      {"a.ts ",
       "the name holds a part ending in a dot or a blank, which Windows cannot keep as it is"},
      {"a\\b.ts", "the name holds \"\\\", which Windows reads as a folder separator"},
      {"what?.ts",
       "the name holds a character that Windows file names cannot hold, which Windows cannot keep "
       "as it is"},
      {"../x.ts", "the path leads outside the directory out"},
      {"a/../..", "the path leads outside the directory out"},
      {"/", "the path names the directory out itself"},
  };
  for (const auto& c : cases) {
    // All rows share one directory object, so a refusal must not depend on the names tried before
    // it.
    const auto written = directory->writeFile(c.name, "x", 0644, 0755);
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().message, c.message) << c.name;
  }
  // Refused names leave nothing behind, not even a folder on the way: "lib/con.ts" must fail
  // before lib is made, so the whole name has to be checked before the first folder.
  EXPECT_TRUE(std::filesystem::is_empty(wintest::widePath(folder.path())));
  // A name Windows keeps as it is passes.
  EXPECT_TRUE(platform::fs::checkName("lib/con-figured.ts.d/nul_x.ts").has_value());
  // Near misses of the device names: superscript four is not among the digits that count
  // (superscript one to three do, as above), LPT0 has a zero, CONIN lacks its "$", and "conout$x"
  // goes on after it.
  EXPECT_TRUE(platform::fs::checkName("COM\u2074/LPT0/CONIN/conout$x").has_value());
}

// Windows compares names without letter case and answers to a file's 8.3
// short name: a second name of the download that reaches a file written
// already is refused, and the first file stays.
TEST(WindowsConfinedDirectory, NeverWritesOneFileOfItsOwnTwice) {
  const auto folder = wintest::makeFolder();
  auto directory = ConfinedDirectory::open(folder.path(), "out");
  ASSERT_TRUE(directory.has_value());
  // The end shared by all messages below; what comes before it is the name as the refused call
  // gave it, cleaned and with backslashes.
  const std::string again = ": an earlier file was written there already";
  ASSERT_TRUE(directory->writeFile("Lib/Index.ts", "first", 0644, 0755));
  const std::pair<std::string, std::string> sameFile[] = {
      {"lib/index.ts", "lib\\index.ts"},
      {"LIB/INDEX.TS", "LIB\\INDEX.TS"},
      {"lib/./Index.ts", "lib\\Index.ts"},
  };
  // The message shows the letter case that was asked for, not the one on the disk:
  // "lib/./Index.ts" is reported as out\lib\Index.ts, although the folder is stored as Lib.
  for (const auto& [name, shown] : sameFile) {
    const auto written = directory->writeFile(name, "x", 0644, 0755);
    ASSERT_FALSE(written.has_value()) << name;
    EXPECT_EQ(written.error().message, "open out\\" + shown + again);
  }
  // Had a refused write opened the file for writing before it noticed the clash, this would read
  // as empty or as "x".
  EXPECT_EQ(readText(folder.path() + "\\Lib\\Index.ts"), "first");

  // The name has 25 characters before the dot and 10 after it, so it cannot be its own 8.3 name,
  // and a volume that keeps short names has to make another for it.
  const std::string longName = "a-rather-long-module-name.typescript";
  ASSERT_TRUE(directory->writeFile(longName, "long", 0644, 0755));
  std::wstring shortPath(MAX_PATH, L'\0');
  // On success the call returns the length without the closing null, and 0 on failure. The resize
  // below cuts the buffer to that length, or the zeros after it would become part of the file
  // name.
  const DWORD length = ::GetShortPathNameW(
      wintest::widePath(folder.path() + "\\" + longName).c_str(), shortPath.data(), MAX_PATH);
  ASSERT_GT(length, 0u);
  shortPath.resize(length);
  const std::string shortName =
      platform::win32::toUtf8(std::filesystem::path(shortPath).filename().wstring());
  // Where the volume keeps no short names, the call gives the long name back unchanged, and there
  // is no second name to try. The checks of letter case above have run by then.
  if (shortName == longName) GTEST_SKIP() << "no short names on this volume";
  const auto written = directory->writeFile(shortName, "short", 0644, 0755);
  ASSERT_FALSE(written.has_value()) << shortName;
  EXPECT_EQ(written.error().message, "open out\\" + shortName + again);
  EXPECT_EQ(readText(folder.path() + "\\" + longName), "long");
}

// The folder made below the output directory for a function is no link.
TEST(WindowsConfinedDirectory, MakesSubdirectoriesThatAreNoLinks) {
  const auto folder = wintest::makeFolder();
  auto directory = ConfinedDirectory::open(folder.path(), "out");
  ASSERT_TRUE(directory.has_value());
  // The result is a confined directory of its own: names given to it start at fn\deeper, so
  // "lib/x.ts" ends up in fn\deeper\lib.
  auto made = directory->makeSubdirectory("fn/deeper", 0755, "fn");
  ASSERT_TRUE(made.has_value()) << made.error().message;
  ASSERT_TRUE(made->writeFile("lib/x.ts", "x", 0644, 0755));
  EXPECT_EQ(readText(folder.path() + "\\fn\\deeper\\lib\\x.ts"), "x");
  // A folder that is there already is taken as it is; only something else under that name is an
  // error.
  auto reused = directory->makeSubdirectory("fn", 0755, "fn");
  EXPECT_TRUE(reused.has_value()) << reused.error().message;
  wintest::writeText(folder.path() + "\\file", "");
  auto onFile = directory->makeSubdirectory("file", 0755, "fn");
  ASSERT_FALSE(onFile.has_value());
  // The error names the place below the parent, "out\file", not the label "fn" that was passed for
  // the new directory.
  EXPECT_EQ(onFile.error().message, "open out\\file: Not a directory");

  const std::string outside = folder.path() + "\\outside";
  std::filesystem::create_directories(wintest::widePath(outside));
  // With an error code given, a failure to make the link does not throw, so an account without the
  // right to make links skips the rest of the test.
  std::error_code madeLink;
  std::filesystem::create_directory_symlink(
      wintest::widePath(outside), wintest::widePath(folder.path() + "\\linked"), madeLink);
  if (madeLink) GTEST_SKIP() << "no symbolic links here: " << madeLink.message();
  auto linked = directory->makeSubdirectory("linked", 0755, "fn");
  ASSERT_FALSE(linked.has_value());
  // The target lies below the output directory here, since the folder itself is "out". The link is
  // therefore refused for being a link, not for where it leads.
  EXPECT_EQ(linked.error().message, "out\\linked is a symbolic link");
  EXPECT_TRUE(std::filesystem::is_empty(wintest::widePath(outside)));
}

TEST(WindowsConfinedDirectory, NeverWritesThroughALinkOrJunction) {
  const auto folder = wintest::makeFolder();
  const std::string out = folder.path() + "\\out";
  // Unlike in the test before, this folder lies beside the output directory, so a write through
  // the link would really leave it.
  const std::string outside = folder.path() + "\\outside";
  std::filesystem::create_directories(wintest::widePath(out));
  std::filesystem::create_directories(wintest::widePath(outside));
  std::error_code made;
  std::filesystem::create_directory_symlink(wintest::widePath(outside),
                                            wintest::widePath(out + "\\linked"), made);
  if (made) GTEST_SKIP() << "no symbolic links here: " << made.message();
  auto directory = ConfinedDirectory::open(out, "out");
  ASSERT_TRUE(directory.has_value());
  const auto written = directory->writeFile("linked/x.ts", "x", 0644, 0755);
  ASSERT_FALSE(written.has_value());
  // The link is a folder on the way, not the last part of the name, and the message stops at it:
  // it names out\linked and not x.ts.
  EXPECT_EQ(written.error().message,
            "open out\\linked: a symbolic link leads outside the directory out");
  EXPECT_TRUE(std::filesystem::is_empty(wintest::widePath(outside)));
}

}  // namespace
