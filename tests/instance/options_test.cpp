#include "instance/options.hpp"

#include <gtest/gtest.h>

namespace zolvi::instance {
namespace {

TEST(InstanceOptions, ReadsEveryOptionInBothForms) {
  auto spaced = parseOptions({"--port",
                              "0",
                              "--data",
                              "/tmp/d",
                              "--key",
                              "key-0123",
                              "--max-body-bytes",
                              "1024",
                              "--max-held-body-bytes",
                              "4096",
                              "--max-held-answer-bytes",
                              "8192",
                              "--header-timeout",
                              "3",
                              "--listen",
                              "0.0.0.0",
                              "--functions-dir",
                              "/srv/functions",
                              "--secrets-env-file",
                              "/srv/functions.env",
                              "--resync-seconds",
                              "7"},
                             "");
  auto joined =
      parseOptions({"--port=0", "--data=/tmp/d", "--key=key-0123", "--max-body-bytes=1024",
                    "--max-held-body-bytes=4096", "--max-held-answer-bytes=8192",
                    "--header-timeout=3", "--listen=0.0.0.0", "--functions-dir=/srv/functions",
                    "--secrets-env-file=/srv/functions.env", "--resync-seconds=7"},
                   "");
  for (const auto* parsed : {&spaced, &joined}) {
    ASSERT_TRUE(parsed->has_value()) << parsed->error().message;
    EXPECT_EQ((*parsed)->port, 0);
    EXPECT_EQ((*parsed)->dataDir, "/tmp/d");
    EXPECT_EQ((*parsed)->key, "key-0123");
    EXPECT_EQ((*parsed)->maxBodyBytes, 1024u);
    EXPECT_EQ((*parsed)->maxHeldBodyBytes, 4096u);
    EXPECT_EQ((*parsed)->maxHeldAnswerBytes, 8192u);
    EXPECT_EQ((*parsed)->headerTimeout, std::chrono::seconds(3));
    EXPECT_EQ((*parsed)->listenAddress, "0.0.0.0");
    EXPECT_EQ((*parsed)->functionsDir, "/srv/functions");
    EXPECT_EQ((*parsed)->secretsEnvFile, "/srv/functions.env");
    EXPECT_EQ((*parsed)->resyncPeriod, std::chrono::seconds(7));
  }
}

TEST(InstanceOptions, TakesTheKeyFromTheEnvironmentUnlessGivenAsOption) {
  auto fromEnvironment = parseOptions({}, "env-key-0123");
  ASSERT_TRUE(fromEnvironment.has_value());
  EXPECT_EQ(fromEnvironment->key, "env-key-0123");
  EXPECT_EQ(fromEnvironment->port, kDefaultPort);
  EXPECT_EQ(fromEnvironment->dataDir, kDefaultDataDir);
  EXPECT_EQ(fromEnvironment->maxBodyBytes, kDefaultMaxBodyBytes);
  EXPECT_EQ(fromEnvironment->maxHeldBodyBytes, std::uint64_t{1} << 30);
  EXPECT_EQ(fromEnvironment->maxHeldAnswerBytes, std::uint64_t{1} << 30);
  EXPECT_EQ(fromEnvironment->headerTimeout, kDefaultHeaderTimeout);
  // Loopback only, and nothing written outside the data directory.
  EXPECT_EQ(fromEnvironment->listenAddress, "127.0.0.1");
  EXPECT_EQ(fromEnvironment->functionsDir, "");
  EXPECT_EQ(fromEnvironment->secretsEnvFile, "");

  auto fromOption = parseOptions({"--key", "option-key"}, "env-key-0123");
  ASSERT_TRUE(fromOption.has_value());
  EXPECT_EQ(fromOption->key, "option-key");
}

TEST(InstanceOptions, HelpNeedsNoKey) {
  auto help = parseOptions({"--port", "1", "--help"}, "");
  ASSERT_TRUE(help.has_value());
  EXPECT_TRUE(help->showHelp);
}

TEST(InstanceOptions, RefusesBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string environmentKey;
    std::string error;
  };
  const Case cases[] = {
      {{}, "", "no API key"},
      {{"--key="}, "env-key-0123", "no API key"},
      {{"--key", "1234567"}, "", "the API key is too short: it needs at least 8 characters"},
      {{}, "a", "the API key is too short"},
      {{"--port", "65536"}, "k", "invalid --port \"65536\""},
      {{"--port", "-1"}, "k", "invalid --port"},
      {{"--port", "80x"}, "k", "invalid --port"},
      {{"--max-body-bytes", "0"}, "k", "invalid --max-body-bytes"},
      {{"--max-body-bytes", "1e6"}, "k", "invalid --max-body-bytes"},
      {{"--max-held-body-bytes", "0"}, "k", "invalid --max-held-body-bytes \"0\""},
      {{"--max-held-body-bytes", "-5"}, "k", "invalid --max-held-body-bytes"},
      {{"--max-held-answer-bytes", "0"}, "k", "invalid --max-held-answer-bytes \"0\""},
      {{"--header-timeout", "0"}, "k", "invalid --header-timeout \"0\""},
      {{"--header-timeout", "1.5"}, "k", "invalid --header-timeout"},
      {{"--resync-seconds", "0"}, "k", "invalid --resync-seconds \"0\""},
      {{"--data="}, "k", "--data needs a directory"},
      {{"--listen", "localhost"}, "k", "invalid --listen \"localhost\": expected an IPv4 address"},
      {{"--listen", "::1"}, "k", "invalid --listen"},
      {{"--listen", "10.0.0.256"}, "k", "invalid --listen"},
      {{"--functions-dir="}, "k", "--functions-dir needs a directory"},
      {{"--secrets-env-file="}, "k", "--secrets-env-file needs a file"},
      {{"--port"}, "k", "option --port needs a value"},
      {{"--verbose"}, "k", "unknown option \"--verbose\""},
      {{"--verbose=1"}, "k", "unknown option \"--verbose\""},
      {{"serve"}, "k", "unexpected argument \"serve\""},
  };
  for (const auto& c : cases) {
    auto parsed = parseOptions(c.args, c.environmentKey);
    ASSERT_FALSE(parsed.has_value()) << testing::PrintToString(c.args);
    EXPECT_NE(parsed.error().message.find(c.error), std::string::npos)
        << parsed.error().message << " for " << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace zolvi::instance
