// Writes below the output directory on Windows: nothing outside it, through
// ".." or a link, and no name that Windows would store as another.

#include "platform/fs/confined_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_folder.hpp"

namespace {

using platform::fs::ConfinedDirectory;
using wintest::readText;

TEST(WindowsConfinedDirectory, WritesBelowTheDirectoryMakingFoldersOnTheWay) {
  const auto folder = wintest::makeFolder();
  const std::string out = folder.path() + "\\out";
  ASSERT_TRUE(platform::fs::createDirectories(out + "\\deeper", 0755, "out"));
  auto directory = ConfinedDirectory::open(out, "out");
  ASSERT_TRUE(directory.has_value()) << directory.error().message;

  ASSERT_TRUE(directory->writeFile("lib/ü/a.ts", "first and long", 0644, 0755));
  ASSERT_TRUE(directory->writeFile("/lib/./ü/../ü/a.ts", "second", 0644, 0755));
  EXPECT_EQ(readText(out + "\\lib\\ü\\a.ts"), "second");  // replaced whole, not overwritten
  ASSERT_TRUE(directory->writeFile("crlf.ts", "a\nb\r\n", 0644, 0755));
  EXPECT_EQ(readText(out + "\\crlf.ts"), "a\nb\r\n");
}

TEST(WindowsConfinedDirectory, RefusesNamesWindowsCannotHoldAsTheyAre) {
  const auto folder = wintest::makeFolder();
  auto directory = ConfinedDirectory::open(folder.path(), "out");
  ASSERT_TRUE(directory.has_value());
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"a.ts:hidden",
       "the name holds \":\" (an alternate data stream), which Windows cannot keep as it is"},
      {"NUL", "the name holds a device name, which Windows cannot keep as it is"},
      {"lib/con.ts", "the name holds a device name, which Windows cannot keep as it is"},
      {"com1 .txt", "the name holds a device name, which Windows cannot keep as it is"},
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
    const auto written = directory->writeFile(c.name, "x", 0644, 0755);
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().message, c.message) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(wintest::widePath(folder.path())));
  // A name Windows keeps as it is passes.
  EXPECT_TRUE(platform::fs::checkName("lib/con-figured.ts.d/nul_x.ts").has_value());
}

TEST(WindowsConfinedDirectory, NeverWritesThroughALinkOrJunction) {
  const auto folder = wintest::makeFolder();
  const std::string out = folder.path() + "\\out";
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
  EXPECT_EQ(written.error().message,
            "open out\\linked: a symbolic link leads outside the directory out");
  EXPECT_TRUE(std::filesystem::is_empty(wintest::widePath(outside)));
}

}  // namespace
