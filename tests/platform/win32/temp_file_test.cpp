// Temporary files and folders on Windows: new names, gone with the value.

#include "platform/fs/temp_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_folder.hpp"

namespace {

using platform::fs::TempDirectory;
using platform::fs::TempFile;
using wintest::widePath;

TEST(WindowsTempFile, IsNewWrittenInBinaryAndGoneWithTheValue) {
  const auto folder = wintest::makeFolder();
  // Declared outside the block, so that the path can still be checked after the file object is
  // gone.
  std::string path;
  {
    // The "*" marks where the unique part goes; what stands before and after it is kept.
    auto file = TempFile::create(folder.path(), "parse-eszip-*.ts");
    ASSERT_TRUE(file.has_value()) << file.error().message;
    path = file->path();
    EXPECT_TRUE(path.starts_with(folder.path() + "\\parse-eszip-"));
    EXPECT_TRUE(path.ends_with(".ts"));
    ASSERT_TRUE(file->write("line\n"));
    // Closing the file does not remove it: it can still be read by its path until the object goes.
    file->close();
    EXPECT_EQ(wintest::readText(path), "line\n");
  }
  EXPECT_FALSE(std::filesystem::exists(widePath(path)));

  // Without a "*" the name is taken as it is, so a second file of that name fails while the first
  // one exists.
  auto exact = TempFile::create(folder.path(), "fixed.ts");
  ASSERT_TRUE(exact.has_value());
  const auto again = TempFile::create(folder.path(), "fixed.ts");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "open " + folder.path() + "\\fixed.ts: File exists");
  // The pattern is a name, not a path, so a separator in it is refused.
  EXPECT_FALSE(TempFile::create(folder.path(), "a\\b*").has_value());
}

TEST(WindowsTempDirectory, IsNewAndGoneWithItsContent) {
  const auto folder = wintest::makeFolder();
  std::string path;
  {
    auto directory = TempDirectory::create(folder.path(), "zolvi-eszip-");
    ASSERT_TRUE(directory.has_value()) << directory.error().message;
    path = directory->path();
    EXPECT_TRUE(std::filesystem::is_directory(widePath(path)));
    // The content lies a folder deeper, so removing the directory must go all the way down.
    wintest::writeText(path + "\\inner\\file.ts", "x");
  }
  EXPECT_FALSE(std::filesystem::exists(widePath(path)));
  // A missing parent is not made, and the message shows the pattern with its six X, not a name
  // that was tried.
  const auto missing = TempDirectory::create(folder.path() + "\\missing", "x-");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "mkdir " + folder.path() + "\\missing\\x-XXXXXX: No such file or directory");
}

}  // namespace
