/*
 * Runs parseOptions on argument lists and checks the options it returns or the message it refuses
 * with. The second argument stands for the key found in the environment and the third, where
 * given, for the previous key found there. Accepting tests compare single fields, while the
 * refusing ones walk tables of command lines that must fail. A result holds either options or an
 * error, so has_value() is asserted before either is read.
 */
#include "instance/options.hpp"

#include <gtest/gtest.h>

namespace zolvi::instance {
namespace {

// A separate value and one joined by = must give equal results. The environment key is empty, so
// key-0123 can have come from --key alone.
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
    // Port 0 is a value like others, not a sign that no port was given.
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
  // 1 << 30 is 1073741824 bytes, or 1 GiB. Written as a number, it makes a changed default fail
  // here, which the comparisons with named constants would not.
  EXPECT_EQ(fromEnvironment->maxHeldBodyBytes, std::uint64_t{1} << 30);
  EXPECT_EQ(fromEnvironment->maxHeldAnswerBytes, std::uint64_t{1} << 30);
  EXPECT_EQ(fromEnvironment->headerTimeout, kDefaultHeaderTimeout);
  // Loopback only, and nothing written outside the data directory.
  EXPECT_EQ(fromEnvironment->listenAddress, "127.0.0.1");
  EXPECT_EQ(fromEnvironment->functionsDir, "");
  EXPECT_EQ(fromEnvironment->secretsEnvFile, "");

  // With a key from both sources the option wins. An empty --key= beside a good environment key is
  // refused in the table of bad command lines, so there is no falling back.
  auto fromOption = parseOptions({"--key", "option-key"}, "env-key-0123");
  ASSERT_TRUE(fromOption.has_value());
  EXPECT_EQ(fromOption->key, "option-key");
}

// --help lifts the demand for a key; an empty command line with the same empty environment key is
// refused with "no API key".
TEST(InstanceOptions, HelpNeedsNoKey) {
  auto help = parseOptions({"--port", "1", "--help"}, "");
  ASSERT_TRUE(help.has_value());
  EXPECT_TRUE(help->showHelp);
}

TEST(InstanceOptions, RefusesBadCommandLines) {
  // environmentKey becomes the second argument of parseOptions, and error is a piece of the
  // expected message, not the whole of it.
  struct Case {
    std::vector<std::string> args;
    std::string environmentKey;
    std::string error;
  };
  // Many rows pass the key k, itself too short, and still expect the complaint about the option: a
  // bad option must be reported before the key is judged. Several limits are probed one step
  // outside: port 65536 where 65535 is the last, 604801 seconds where a week is 7 * 86400 =
  // 604800, a schema name of 64 letters where 63 fit, a key of 7 characters where 8 are needed.
  // Values such as 80x and 1e6 show that a number must be read to its end, so 1e6 does not pass as
  // 1.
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
      // Beyond a week, and far beyond what a clock's time point holds.
      {{"--resync-seconds", "604801"}, "k", "invalid --resync-seconds \"604801\""},
      {{"--resync-seconds=3000000"}, "k", "at most 604800 (a week)"},
      {{"--resync-seconds", "99999999999999999999"}, "k", "invalid --resync-seconds"},
      {{"--data="}, "k", "--data needs a directory"},
      {{"--listen", "localhost"}, "k", "invalid --listen \"localhost\": expected an IPv4 address"},
      {{"--listen", "::1"}, "k", "invalid --listen"},
      {{"--listen", "10.0.0.256"}, "k", "invalid --listen"},
      {{"--functions-dir="}, "k", "--functions-dir needs a directory"},
      {{"--secrets-env-file="}, "k", "--secrets-env-file needs a file"},
      {{"--port"}, "k", "option --port needs a value"},
      {{"--verbose"}, "k", "unknown option \"--verbose\""},
      {{"--verbose=1"}, "k", "unknown option \"--verbose\""},
      // Only a whole name is an option, however like a known one it begins.
      {{"--store_schema=prod"}, "k", "unknown option \"--store_schema\""},
      {{"--store-url=x"}, "k", "unknown option \"--store-url\""},
      {{"--store-url", "x"}, "k", "unknown option \"--store-url\""},
      {{"--stores=sqlite"}, "k", "unknown option \"--stores\""},
      {{"--store-schemas=a"}, "k", "unknown option \"--store-schemas\""},
      {{"--max-bytes=5"}, "k", "unknown option \"--max-bytes\""},
      {{"--max-held-bytes", "5"}, "k", "unknown option \"--max-held-bytes\""},
      {{"--ready-files=/r"}, "k", "unknown option \"--ready-files\""},
      {{"--import-from-dir=/old"}, "k", "unknown option \"--import-from-dir\""},
      {{"serve"}, "k", "unexpected argument \"serve\""},
      {{"--previous-key", "1234567"}, "key-0123", "the previous API key is too short"},
      {{"--store", "mysql://db"}, "k", "invalid --store: expected sqlite, a postgres://"},
      {{"--store="}, "k", "invalid --store"},
      {{"--store-schema", "zolvi"}, "key-0123", "--store-schema needs a Postgres store"},
      {{"--store", "dbname=z", "--store-schema", "Zolvi"}, "k", "invalid --store-schema"},
      {{"--store", "dbname=z", "--store-schema", "1z"}, "k", "invalid --store-schema \"1z\""},
      {{"--store", "dbname=z", "--store-schema", std::string(64, 'z')}, "k", "at most 63"},
      {{"--store", "dbname=z", "--store-schema", "a\"b"}, "k", "invalid --store-schema"},
      {{"--follow", "--functions-dir", "/f"}, "", "--follow needs a Postgres store"},
      {{"--follow=yes"}, "", "option --follow takes no value"},
      {{"--store", "dbname=z", "--follow"}, "", "--follow needs --functions-dir"},
      {{"--store", "dbname=z", "--functions-dir", "/f"},
       "key-0123",
       "--functions-dir with a Postgres store needs --follow"},
      {{"--store", "dbname=z", "--secrets-env-file", "/f.env"},
       "key-0123",
       "--secrets-env-file cannot be used with a Postgres store"},
      {{"--import-from", "/old"}, "", "--import-from needs a Postgres store"},
      {{"--store", "dbname=z", "--import-from="}, "", "--import-from needs a data directory"},
      {{"--store", "dbname=z", "--import-from", "/old", "--follow", "--functions-dir", "/f"},
       "",
       "--import-from imports and exits"},
      {{"--ready-file", "/r"}, "key-0123", "--ready-file needs --follow"},
      {{"--store", "dbname=z", "--follow", "--functions-dir", "/f", "--ready-file="},
       "",
       "--ready-file needs a file"},
      // A follower that serves a port guards it with a key.
      {{"--store", "dbname=z", "--follow", "--functions-dir", "/f", "--port", "0"},
       "",
       "no API key"},
  };
  for (const auto& c : cases) {
    auto parsed = parseOptions(c.args, c.environmentKey);
    // An accepted row ends the test, since a result with options has no error to read; a wrong
    // message is merely recorded, and the loop goes on to the next row.
    ASSERT_FALSE(parsed.has_value()) << testing::PrintToString(c.args);
    EXPECT_NE(parsed.error().message.find(c.error), std::string::npos)
        << parsed.error().message << " for " << testing::PrintToString(c.args);
  }
}

TEST(InstanceOptions, ReadsTheSharedStoreAndTheFollowerOptions) {
  // The key is empty, which is accepted here because this follower has no port; the same kind of
  // command line with --port 0 is refused for want of a key.
  auto follower = parseOptions({"--store=postgres://zolvi@db/postgres", "--store-schema", "fn_2",
                                "--follow", "--functions-dir", "/srv/functions", "--ready-file",
                                "/run/ready", "--resync-seconds", "604800"},
                               "");
  ASSERT_TRUE(follower.has_value()) << follower.error().message;
  EXPECT_TRUE(follower->postgres());
  EXPECT_EQ(follower->storeConnection, "postgres://zolvi@db/postgres");
  EXPECT_EQ(follower->storeSchema, "fn_2");
  EXPECT_TRUE(follower->follow);
  EXPECT_FALSE(follower->listens);  // no port, and so no key needed
  EXPECT_EQ(follower->readyFile, "/run/ready");
  // 604800 seconds is itself accepted, so the upper bound is inclusive.
  EXPECT_EQ(follower->resyncPeriod, kMaxResyncPeriod);

  // Giving --port makes a follower listen, even with the value 0, and then it needs a key. The
  // third argument supplies previousKey, as there is no --previous-key option here.
  auto serving = parseOptions(
      {"--store", "host=db dbname=postgres", "--follow", "--functions-dir", "/f", "--port", "0"},
      "key-0123", "old-key-0123");
  ASSERT_TRUE(serving.has_value()) << serving.error().message;
  EXPECT_TRUE(serving->listens);
  EXPECT_EQ(serving->storeSchema, kDefaultStoreSchema);
  EXPECT_EQ(serving->previousKey, "old-key-0123");

  auto importing = parseOptions({"--store", "postgresql:///z", "--import-from", "/old"}, "");
  ASSERT_TRUE(importing.has_value()) << importing.error().message;
  EXPECT_EQ(importing->importFrom, "/old");

  // A repeated option replaces its earlier value: sqlite undoes dbname=z, so postgres() is false.
  // --previous-key likewise beats env-prev-0123 from the environment, and without --follow the
  // instance listens though no --port is given.
  auto sqlite =
      parseOptions({"--store", "dbname=z", "--store", "sqlite", "--previous-key", "prev-key-0123"},
                   "key-0123", "env-prev-0123");
  ASSERT_TRUE(sqlite.has_value()) << sqlite.error().message;
  EXPECT_FALSE(sqlite->postgres());
  EXPECT_TRUE(sqlite->listens);
  EXPECT_EQ(sqlite->previousKey, "prev-key-0123");
}

// A connection string may hold a password: a refusal never repeats it,
// whichever option or argument carried it.
TEST(InstanceOptions, RefusalsNeverRepeatAConnectionString) {
  // The password arrives in different ways: as a --store value that is not recognised, as a stray
  // argument, in a --store value refused because of another option, under an unknown option name,
  // and as a value for --follow, which takes none. Other refusals do quote their input, as in
  // unexpected argument "serve", so whether a message may quote depends on what the text looks
  // like.
  const std::vector<std::vector<std::string>> cases = {
      {"--store", "postgress://zolvi:s3cret-pw@db/postgres"},
      {"--store", "s3cret-pw"},
      {"postgres://zolvi:s3cret-pw@db/postgres"},
      {"--store", "password=s3cret-pw dbname=z", "password=s3cret-pw"},
      {"--store=password=s3cret-pw", "--secrets-env-file", "/f.env"},
      {"--stor=password=s3cret-pw"},
      {"--store-url=password=s3cret-pw"},
      {"--follow=password=s3cret-pw"},
  };
  for (const auto& args : cases) {
    // This key is long enough, so the refusal has to come from the arguments.
    auto parsed = parseOptions(args, "key-0123");
    ASSERT_FALSE(parsed.has_value()) << testing::PrintToString(args);
    // The search is for the start of the password, so a message that repeats it cut short after
    // s3cret fails as well.
    EXPECT_EQ(parsed.error().message.find("s3cret"), std::string::npos) << parsed.error().message;
  }
}

}  // namespace
}  // namespace zolvi::instance
