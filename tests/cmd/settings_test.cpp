// Where the connection settings come from, run in-process with an environment
// and a working directory of the test's own.

#include <gtest/gtest.h>

#include <regex>

#include "cmd/in_process.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::runInProcess;
using testsupport::TempDir;

const std::string kKeyMessage =
    "必须设置 API Key\n可以通过以下方式设置:\n1. 环境变量: export SUPABASE_API_KEY=xxx\n"
    "2. .env 文件: SUPABASE_API_KEY=xxx\n3. 命令行参数: -key xxx";
const std::string kUrlMessage =
    "必须设置 API URL\n可以通过以下方式设置:\n1. 环境变量: export SUPABASE_API_URL=xxx\n"
    "2. .env 文件: SUPABASE_API_URL=xxx\n3. 命令行参数: -u xxx";

TEST(Settings, MissingSettingsAreTheOnlyOutput) {
  TempDir cwd;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The key is checked before the URL, so with neither set the key is named; the URL is named once
  // -k is given. deploy stops here too, before it reports on the directory does-not-exist.
  const Case cases[] = {
      {{"list"}, kKeyMessage},
      {{"list", "-u", "http://127.0.0.1:1"}, kKeyMessage},
      {{"list", "-k", "key"}, kUrlMessage},
      {{"delete", "-s", "fn"}, kKeyMessage},
      {{"deploy", "does-not-exist"}, kKeyMessage},
  };
  for (const auto& c : cases) {
    const auto result = runInProcess(c.args, {}, cwd.str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "❌ Configuration load failed: " + c.message + "\n") << c.args[0];
    EXPECT_EQ(result.err, "");
  }
}

TEST(Settings, EmptyEnvFileEntryCountsAsMissing) {
  TempDir cwd;
  // The URL is present, so the empty key is the one thing missing.
  cwd.write(".env", "SUPABASE_API_KEY=\nSUPABASE_API_URL=http://127.0.0.1:1\n");
  const auto result = runInProcess({"list"}, {}, cwd.str());
  EXPECT_EQ(result.out, "❌ Configuration load failed: " + kKeyMessage + "\n");
}

// Which key reached the server, for each way of giving it.
TEST(Settings, EnvironmentBeatsFlagWhichBeatsEnvFile) {
  FakeServer server;
  TempDir cwd;
  // The spaces and CR around the key must be trimmed for "file-key" to arrive. The URL comes from
  // this file in all cases, even where the key is taken from elsewhere.
  cwd.write(".env", "SUPABASE_API_KEY = file-key \r\nSUPABASE_API_URL=" + server.url() + "\r\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string expectedKey;
  };
  // A flag works before or after the command name. In the last case the environment variable
  // exists but is empty, so it does not hide the flag.
  const Case cases[] = {
      {{"list"}, {}, "file-key"},
      {{"list", "-k", "flag-key"}, {}, "flag-key"},
      {{"-k", "flag-key", "list"}, {}, "flag-key"},
      {{"list", "--key=flag-key"}, {"SUPABASE_API_KEY=env-key"}, "env-key"},
      {{"list", "--key", "flag-key"}, {"SUPABASE_API_KEY="}, "flag-key"},
  };
  for (const auto& c : cases) {
    // One server records all cases, so the count is compared with the one before the run: exactly
    // one more, and back() is this run's request.
    const auto before = server.requests().size();
    const auto result = runInProcess(c.args, c.env, cwd.str());
    EXPECT_EQ(result.status, 0) << result.out;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().header("apiKey"), c.expectedKey);
  }
}

// The environment still wins over a typed flag, and says so on standard error
// (one stamped line per setting, never a value) when the two differ.
TEST(Settings, AFlagThatLosesToTheEnvironmentIsSaid) {
  FakeServer server;
  TempDir cwd;
  const std::string urlWarning =
      "Warning: SUPABASE_API_URL from the environment is used, not --url";
  const std::string keyWarning =
      "Warning: SUPABASE_API_KEY from the environment is used, not --key";
  const std::vector<std::string> env = {"SUPABASE_API_URL=" + server.url(),
                                        "SUPABASE_API_KEY=env-key"};
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"another URL typed", {"list", "-u", "http://other-stack.test"}, {urlWarning}},
      {"another key typed", {"list", "--key", "typed-key"}, {keyWarning}},
      {"both typed",
       {"-k", "typed-key", "list", "--url=http://other.test"},
       {urlWarning, keyWarning}},
      {"both agree", {"list", "-u", server.url(), "-k", "env-key"}, {}},
      {"none typed", {"list"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = server.requests().size();
    const auto result = runInProcess(c.args, env, cwd.str());
    EXPECT_EQ(result.status, 0) << result.out;
    ASSERT_EQ(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().back().header("apiKey"), "env-key");
    std::string expected;
    for (const auto& warning : c.warnings) expected += "STAMP " + warning + "\n";
    const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )", std::regex::multiline);
    EXPECT_EQ(std::regex_replace(result.err, stamp, "STAMP "), expected);
    EXPECT_EQ(result.err.find("typed-key"), std::string::npos);
    EXPECT_EQ(result.err.find("env-key"), std::string::npos);
  }

  // Only a flag, with nothing in the environment: no warning.
  const auto flagsOnly =
      runInProcess({"list", "-u", server.url(), "-k", "typed-key"}, {}, cwd.str());
  EXPECT_EQ(flagsOnly.status, 0) << flagsOnly.out;
  EXPECT_EQ(flagsOnly.err, "");
}

// The warning of a URL from .env goes to standard error as a log line, once,
// with the URL's password masked; the run goes on with the settings.
TEST(Settings, WarnsOnStandardErrorWhenTheUrlFromDotEnvReceivesAnotherKey) {
  FakeServer server;
  TempDir cwd;
  const std::string port = server.url().substr(server.url().rfind(':') + 1);
  cwd.write(".env", "SUPABASE_API_URL=http://reader:dot-env-password@127.0.0.1:" + port + "\n");
  const auto result = runInProcess({"list"}, {"SUPABASE_API_KEY=env-key-12345"}, cwd.str());
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.err, "2024/03/05 07:08:09 Warning: the URL comes from .env (127.0.0.1:" + port +
                            "); the key from the environment is sent there\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("apiKey"), "env-key-12345");
}

}  // namespace

// The value of --key is handed on to be hidden from the process's argument
// memory once the settings are read, before any request.
TEST(Settings, HandsTheKeyOnToBeHidden) {
  FakeServer server;
  testsupport::TestServices services;
  std::vector<std::string> hidden;
  services.hideArgument = [&](std::string_view value) {
    EXPECT_TRUE(server.requests().empty());
    hidden.emplace_back(value);
  };
  const auto result = runInProcess({"list", "-k", "flag-key-123", "-u", server.url()}, services);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(hidden, std::vector<std::string>{"flag-key-123"});
}
