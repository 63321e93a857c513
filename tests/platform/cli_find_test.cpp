// Which command a command line reaches, unknown commands and suggestions.

#include <gtest/gtest.h>

#include "cli_tree.hpp"
#include "platform/cli/suggest.hpp"

namespace clitest {
namespace {

struct ScanCase {
  std::vector<std::string> args;
  std::string path;  // command whose handler runs
  std::vector<std::string> positional;
};

class ScanRule : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanRule, ReachesCommand) {
  const ScanCase& c = GetParam();
  Pets pets;
  const Outcome outcome = run(pets, c.args);
  SCOPED_TRACE(::testing::PrintToString(c.args));
  ASSERT_EQ(pets.calls.size(), 1u) << outcome.out << outcome.err;
  EXPECT_EQ(pets.calls[0].path, c.path);
  EXPECT_EQ(pets.calls[0].args, c.positional);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanRule,
    ::testing::Values(ScanCase{{"-o", "ann", "note", "x"}, "pets note", {"x"}},
                      ScanCase{{"note", "-o", "ann", "x"}, "pets note", {"x"}},
                      // A boolean takes no value, so the next word is still a command word.
                      ScanCase{{"-v", "note"}, "pets note", {}},
                      ScanCase{
                          {"--verbose", "vet", "-v", "visit", "rex"}, "pets vet visit", {"rex"}},
                      // With "=" the flag holds its value in the same word.
                      ScanCase{{"--owner=note", "feed", "rex"}, "pets feed", {"rex"}},
                      // The word after a value-taking flag is its value, not a command.
                      ScanCase{{"--owner", "feed", "note", "x"}, "pets note", {"x"}},
                      // Command words after the target are ordinary words.
                      ScanCase{{"note", "vet", "feed"}, "pets note", {"vet", "feed"}},
                      ScanCase{{"", "note", ""}, "pets note", {"", ""}},
                      ScanCase{{"vet", "", "visit", "a", "b"}, "pets vet visit", {"", "a", "b"}},
                      // Hidden commands run, by name or alias.
                      ScanCase{{"hide"}, "pets hide", {}},
                      ScanCase{{"stash", "x"}, "pets hide", {"x"}}));

TEST(ScanRule, ValueFlagWithOneWordLeftStopsTheScan) {
  Pets pets;
  // "note" is the only word after "-o", so it is -o's value and the root is
  // the target: the root has no handler and shows its help.
  const Outcome outcome = run(pets, {"-o", "note"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, pets.root->helpText());
  EXPECT_TRUE(pets.calls.empty());
}

TEST(ScanRule, DoubleDashStopsTheScan) {
  Pets pets;
  const Outcome outcome = run(pets, {"--", "note"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, pets.root->helpText());
}

TEST(ScanRule, RecordsTheWordThatSelectedTheCommand) {
  Pets pets;
  ASSERT_EQ(run(pets, {"stash"}).status, 0);
  ASSERT_EQ(run(pets, {"hide"}).status, 0);
  EXPECT_EQ(pets.calls.at(0).calledAs, "stash");
  EXPECT_EQ(pets.calls.at(1).calledAs, "hide");
}

std::string unknownCommandStderr(const std::string& message) {
  return "Error: " + message + "\nRun 'pets --help' for usage.\n" + message + "\n";
}

struct UnknownCase {
  std::vector<std::string> args;
  std::string message;
};

class UnknownCommand : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownCommand, IsReportedWithHintInsteadOfUsage) {
  const UnknownCase& c = GetParam();
  Pets pets;
  const Outcome outcome = run(pets, c.args);
  SCOPED_TRACE(::testing::PrintToString(c.args));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, unknownCommandStderr(c.message));
  EXPECT_TRUE(pets.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownCommand,
    ::testing::Values(
        UnknownCase{{"zzz"}, "unknown command \"zzz\" for \"pets\""},
        // Case matters for the lookup, not for suggestions.
        UnknownCase{{"NOTE"},
                    "unknown command \"NOTE\" for \"pets\"\n\nDid you mean this?\n\tnote\n"},
        // Edit distance up to 2, or a prefix; registration order (vet before feed).
        UnknownCase{{"fe"},
                    "unknown command \"fe\" for \"pets\"\n\nDid you mean this?\n\tvet\n\tfeed\n"},
        UnknownCase{{"feeed", "-x"},
                    "unknown command \"feeed\" for \"pets\"\n\nDid you mean this?\n\tfeed\n"},
        UnknownCase{{"GROO"},
                    "unknown command \"GROO\" for \"pets\"\n\nDid you mean this?\n\tgroom\n"},
        // Neither help nor hidden commands are suggested; completion is.
        UnknownCase{{"hel"}, "unknown command \"hel\" for \"pets\"\n\nDid you mean this?\n\tvet\n"},
        UnknownCase{{"comp"},
                    "unknown command \"comp\" for \"pets\"\n\nDid you mean this?\n\tcompletion\n"},
        // The word is quoted with escapes.
        UnknownCase{{"-v", "a\"b\tc\xff"}, "unknown command \"a\\\"b\\tc\\xff\" for \"pets\""}));

// A group without a handler reports a word that names none of its children,
// with suggestions from its own children; a command with a handler of its own
// takes such words as its arguments.
TEST(UnknownCommand, GroupsReportItToo) {
  Pets pets;
  const std::string message =
      "unknown command \"vacinations\" for \"pets vet\"\n\nDid you mean this?\n\tvaccinations\n";
  const Outcome typo = run(pets, {"vet", "vacinations"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(typo.out, "");
  EXPECT_EQ(typo.err,
            "Error: " + message + "\nRun 'pets vet --help' for usage.\n" + message + "\n");
  EXPECT_TRUE(pets.calls.empty());

  for (const auto& args : {std::vector<std::string>{"vet"}, {"vet", "-h"}}) {
    const Outcome help = run(pets, args);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, pets.find({"vet"}).helpText());
  }
  EXPECT_EQ(run(pets, {"help", "vet", "zzz"}).out, pets.find({"vet"}).helpText());
  EXPECT_EQ(run(pets, {"vet", "visit", "zzz"}).status, 0);
}

TEST(UnknownCommand, VeryLongWordIsHandled) {
  Pets pets;
  const std::string word(200000, 'q');
  const Outcome outcome = run(pets, {word});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, unknownCommandStderr("unknown command \"" + word + "\" for \"pets\""));
}

TEST(EditDistance, CountsSingleByteEditsIgnoringCase) {
  const std::vector<std::tuple<std::string, std::string, std::size_t>> cases = {
      {"", "", 0},        {"", "abc", 3},      {"list", "list", 0},      {"LIST", "list", 0},
      {"lis", "list", 1}, {"lsit", "list", 2}, {"kitten", "sitting", 3}, {"flaw", "lawn", 2},
      {"\xff", "\xfe", 1}};
  for (const auto& [a, b, distance] : cases) {
    EXPECT_EQ(platform::cli::editDistance(a, b), distance) << a << " / " << b;
    EXPECT_EQ(platform::cli::editDistance(b, a), distance) << b << " / " << a;
  }
}

}  // namespace
}  // namespace clitest
