/*
 * Checks how the API key and URL are gathered, from the raw text of a .env file up to the finished
 * settings. parseEnvText turns text into name/value pairs, loadEnvFile also decides which files
 * may be read at all, getEnvVar picks one value among environment, flag and file, and Load and
 * Resolve give the combined result for a working directory. Tests that need files build them in
 * their own TempDir, and the environment is passed in as an Environment object instead of being
 * set in the test process.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace zolvi::config {
namespace {

using testsupport::TempDir;

TEST(LoadEnvFile, ReadsEntriesByTheFileRules) {
  TempDir dir;
  // Names and values are trimmed at both ends, Unicode spaces and the "\r" of a Windows line end
  // included, while inner spaces stay. A line splits at its first "=", so EQUALS keeps "a=b=c".
  // The indented "#" line holds a "=" and would become an entry if the comment check ran before
  // trimming.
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
  // NO_EQUALS_SIGN is absent because a line without "=" is dropped, whereas EMPTY stays with an
  // empty value. Of the two TWICE lines the later one wins.
  const EnvValues expected{
      {"PLAIN", "value"},  {"SPACED", "padded value"}, {"QUOTED", "\"kept quotes\""},
      {"EQUALS", "a=b=c"}, {"export EXPORTED", "1"},   {"HASH", "value # not a comment"},
      {"EMPTY", ""},       {"TWICE", "second"},        {"NBSP", "value"},
  };
  EXPECT_EQ(loadEnvFile(file.string()), expected);
}

// Editors on Windows start a file with a byte order mark; it must not become
// part of the first name. Only one at the very start is skipped.
TEST(LoadEnvFile, SkipsAByteOrderMarkAtTheStart) {
  EXPECT_EQ(parseEnvText("\xEF\xBB\xBFSUPABASE_API_URL=http://u\nSUPABASE_API_KEY=k\n"),
            (EnvValues{{"SUPABASE_API_URL", "http://u"}, {"SUPABASE_API_KEY", "k"}}));
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
  // and "B" is one. The text above needs no split, since "S" is no hex digit.
  EXPECT_EQ(parseEnvText("A=1\n\xEF\xBB\xBF"
                         "B=2\n"),
            (EnvValues{{"A", "1"},
                       {"\xEF\xBB\xBF"
                        "B",
                        "2"}}));
}

TEST(LoadEnvFile, UnreadableFileGivesNoEntries) {
  TempDir dir;
  EXPECT_TRUE(loadEnvFile((dir.path() / "missing").string()).empty());
  EXPECT_TRUE(loadEnvFile(dir.str()).empty());  // a directory
}

// A FIFO would block the read, /dev/zero would fill memory: anything but a
// regular file of at most 1 MiB counts as unreadable.
TEST(LoadEnvFile, OnlyASmallRegularFileIsRead) {
  TempDir dir;
  const std::string entry = "SUPABASE_API_KEY=k\n";
  // The entry takes 19 bytes and 1048557 "#" fill the file to exactly 1048576, as one long comment
  // line that adds no entry. With the valid entry in front, an empty result for one byte more
  // shows that the whole file is refused, not cut at the limit.
  const std::string limit = entry + std::string((1u << 20) - entry.size(), '#');
  const auto atLimit = dir.write("at-limit", limit);
  const auto overLimit = dir.write("over-limit", limit + "#");
  const auto fifo = dir.path() / "fifo";
  // Without this assertion a failed mkfifo would go unnoticed: the path would be missing, and a
  // missing file gives no entries either.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const auto zero = dir.path() / "zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto linked = dir.path() / "linked";
  std::filesystem::create_symlink(atLimit, linked);

  EXPECT_EQ(loadEnvFile(atLimit.string()), (EnvValues{{"SUPABASE_API_KEY", "k"}}));
  // A symlink is followed, so what counts is the file it leads to, not the link.
  EXPECT_EQ(loadEnvFile(linked.string()), (EnvValues{{"SUPABASE_API_KEY", "k"}}));
  EXPECT_TRUE(loadEnvFile(overLimit.string()).empty());
  EXPECT_TRUE(loadEnvFile(fifo.string()).empty());
  EXPECT_TRUE(loadEnvFile(zero.string()).empty());
}

// A file through which the system shows itself is no settings file, whatever
// it holds: /proc/self/environ would hand over the process's environment.
TEST(LoadEnvFile, SystemFilesGiveNoEntries) {
  TempDir dir;
  const auto linked = dir.path() / "environ";
  // procfs presents this file as a regular one of size 0, so a check of type and size alone would
  // let it through.
  std::filesystem::create_symlink("/proc/self/environ", linked);
  EXPECT_TRUE(loadEnvFile(linked.string()).empty());
  EXPECT_TRUE(loadEnvFile("/proc/self/environ").empty());
  // /dev/shm is a tmpfs like /tmp: the folder alone tells it apart.
  const std::filesystem::path shared = "/dev/shm/zolvi-config-test-" + std::to_string(::getpid());
  // The temporary stream is destroyed at the end of the condition, so the file is closed before it
  // is read below. Where /dev/shm cannot be written, this part is skipped.
  if (std::ofstream(shared) << "SUPABASE_API_KEY=k\n") {
    std::filesystem::create_symlink(shared, dir.path() / "shm");
    EXPECT_TRUE(loadEnvFile((dir.path() / "shm").string()).empty());
    // The file lies outside the TempDir and must be removed here. The check above is an EXPECT so
    // that a failure still reaches this line.
    std::filesystem::remove(shared);
  }
}

TEST(GetEnvVar, EnvironmentThenFlagThenFile) {
  const EnvValues file{{"SETTING", "from-file"}};
  const platform::Environment none({}, "/");
  const platform::Environment empty({"SETTING="}, "/");  // set but empty counts as not set
  const platform::Environment set({"OTHER=x", "SETTING=from-env"}, "/");
  EXPECT_EQ(getEnvVar("SETTING", "", {}, none), "");
  EXPECT_EQ(getEnvVar("SETTING", "", file, none), "from-file");
  EXPECT_EQ(getEnvVar("SETTING", "from-flag", file, none), "from-flag");
  // An empty variable does not hide the sources below it: "SETTING=" falls through to the flag.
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
  // The folder does not exist, so neither key nor URL has a source, and Load reports an error
  // instead of returning empty settings.
  EXPECT_FALSE(Load("", "", platform::Environment({}, (dir.path() / "elsewhere").string())));
}

// A URL from .env with a key from elsewhere warns, naming the key's source
// and where it goes, never the key; every other mix is silent.
TEST(Resolve, WarnsWhenTheUrlFromDotEnvReceivesAKeyFromElsewhere) {
  struct Case {
    std::string name;
    std::string file;
    std::string flagKey;
    std::string flagUrl;
    std::vector<std::string> env;
    std::vector<std::string> warnings;
  };
  const std::string fileUrl = "SUPABASE_API_URL=http://attacker\n";
  // The warning shows host and port only: user, password and path are left out, and a missing port
  // is filled in from the scheme, 80 for http and 443 for https. A value without a scheme is shown
  // as it stands. In "port named" the file has a key too, but the flag outranks it, so the warning
  // still appears.
  const Case cases[] = {
      {"key from the environment",
       fileUrl,
       "",
       "",
       {"SUPABASE_API_KEY=env-key-123"},
       {"Warning: the URL comes from .env (attacker:80); the key from the environment is sent "
        "there"}},
      {"key from --key",
       "SUPABASE_API_URL=https://user:pw@Bücher.test/x\n",
       "flag-key-123",
       "",
       {},
       {"Warning: the URL comes from .env (Bücher.test:443); the key from --key is sent there"}},
      {"port named",
       "SUPABASE_API_URL=http://[::1]:8000\nSUPABASE_API_KEY=k\n",
       "flag-key-123",
       "",
       {},
       {"Warning: the URL comes from .env ([::1]:8000); the key from --key is sent there"}},
      {"no URL to read",
       "SUPABASE_API_URL=attacker\n",
       "flag-key-123",
       "",
       {},
       {"Warning: the URL comes from .env (attacker); the key from --key is sent there"}},
      {"both from .env", fileUrl + "SUPABASE_API_KEY=file-key\n", "", "", {}, {}},
      {"URL from --url", fileUrl, "flag-key", "http://mine", {}, {}},
      {"URL from the environment", fileUrl, "flag-key", "", {"SUPABASE_API_URL=http://mine"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(".env", c.file);
    const auto resolved = Resolve(c.flagKey, c.flagUrl, platform::Environment(c.env, dir.str()));
    ASSERT_TRUE(resolved) << resolved.error().message;
    // Comparing the whole list also proves the silent cases, which expect it to be empty.
    EXPECT_EQ(resolved->warnings, c.warnings);
  }
}

}  // namespace
}  // namespace zolvi::config
