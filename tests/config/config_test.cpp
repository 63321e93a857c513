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
  const EnvValues file{{"SETTING", "from-file"}};
  const platform::Environment none({}, "/");
  const platform::Environment empty({"SETTING="}, "/");  // set but empty counts as not set
  const platform::Environment set({"OTHER=x", "SETTING=from-env"}, "/");
  EXPECT_EQ(getEnvVar("SETTING", "", {}, none), "");
  EXPECT_EQ(getEnvVar("SETTING", "", file, none), "from-file");
  EXPECT_EQ(getEnvVar("SETTING", "from-flag", file, none), "from-flag");
  EXPECT_EQ(getEnvVar("SETTING", "from-flag", file, empty), "from-flag");
  EXPECT_EQ(getEnvVar("SETTING", "from-flag", file, set), "from-env");
  EXPECT_EQ(getEnvVar("SETTING", "", {{"SETTING", ""}}, none), "");
}

TEST(Load, ReadsDotEnvOfTheGivenWorkingDirectory) {
  TempDir dir;
  dir.write(".env", "SUPABASE_API_KEY=file-key\nSUPABASE_API_URL=http://file\n");
  const auto config = Load("", "", platform::Environment({}, dir.str()));
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->APIKey, "file-key");
  EXPECT_EQ(config->APIUrl, "http://file");
  EXPECT_FALSE(Load("", "", platform::Environment({}, (dir.path() / "elsewhere").string())));
}

}  // namespace
}  // namespace zolvi::config
