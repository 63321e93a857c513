#include "config/config.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zolvi::config {
namespace {

using testsupport::TempDir;

TEST(LoadEnvFile, ReadsEntriesByTheFileRules) {
  TempDir dir;
  const auto file = dir.write(".env",
                              "# comment\n"
                              "   # indented comment=1\n"
                              "PLAIN=value\n"
                              "  SPACED  =  padded value  \t\n"
                              "QUOTED=\"kept quotes\"\n"
                              "EQUALS=a=b=c\n"
                              "export EXPORTED=1\n"
                              "NO_EQUALS_SIGN\n"
                              "HASH=value # not a comment\n"
                              "EMPTY=\n"
                              "\u00a0NBSP\u3000=\u2003value\u00a0\n"
                              "TWICE=first\r\n"
                              "TWICE=second\r\n"
                              "\n");
  const EnvValues expected{
      {"PLAIN", "value"},  {"SPACED", "padded value"}, {"QUOTED", "\"kept quotes\""},
      {"EQUALS", "a=b=c"}, {"export EXPORTED", "1"},   {"HASH", "value # not a comment"},
      {"EMPTY", ""},       {"TWICE", "second"},        {"NBSP", "value"},
  };
  EXPECT_EQ(loadEnvFile(file.string()), expected);
}

TEST(LoadEnvFile, UnreadableFileGivesNoEntries) {
  TempDir dir;
  EXPECT_TRUE(loadEnvFile((dir.path() / "missing").string()).empty());
  EXPECT_TRUE(loadEnvFile(dir.str()).empty());  // a directory
}

TEST(GetEnvVar, EnvironmentThenFlagThenFile) {
  const EnvValues file{{"ZOLVI_TEST_SETTING", "from-file"}};
  ::unsetenv("ZOLVI_TEST_SETTING");
  EXPECT_EQ(getEnvVar("ZOLVI_TEST_SETTING", "", {}), "");
  EXPECT_EQ(getEnvVar("ZOLVI_TEST_SETTING", "", file), "from-file");
  EXPECT_EQ(getEnvVar("ZOLVI_TEST_SETTING", "from-flag", file), "from-flag");
  ::setenv("ZOLVI_TEST_SETTING", "", 1);  // set but empty counts as not set
  EXPECT_EQ(getEnvVar("ZOLVI_TEST_SETTING", "from-flag", file), "from-flag");
  ::setenv("ZOLVI_TEST_SETTING", "from-env", 1);
  EXPECT_EQ(getEnvVar("ZOLVI_TEST_SETTING", "from-flag", file), "from-env");
  ::unsetenv("ZOLVI_TEST_SETTING");
}

TEST(GetEnvVar, FileEntryMayBeEmpty) {
  ::unsetenv("ZOLVI_TEST_SETTING");
  EXPECT_EQ(getEnvVar("ZOLVI_TEST_SETTING", "", {{"ZOLVI_TEST_SETTING", ""}}), "");
}

}  // namespace
}  // namespace zolvi::config
