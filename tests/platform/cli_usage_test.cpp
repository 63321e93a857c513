// Help screens, usage texts, flag tables and the `help` command.

#include <gtest/gtest.h>

#include "cli_tree.hpp"

namespace clitest {
namespace {

// Each flag table is aligned by its own longest entry, here "-o, --owner string", with three
// spaces after it. This block therefore stays the same whatever flags the subcommand above it has.
const std::string kGlobalFlags =
    "Global Flags:\n"
    "  -o, --owner string   Owner of the pets\n"
    "  -v, --verbose        Say more\n";

// For the root, its inherited flags count as its own and stand under Flags. The completion and
// help commands are not added by Pets but supplied by the command layer, while hide is left out
// because it is hidden.
const std::string kRootHelp =
    "A tool that keeps track of pets.\n"
    "\n"
    "It feeds and grooms them.\n"
    "\n"
    "Usage:\n"
    "  pets [command]\n"
    "\n"
    "Available Commands:\n"
    "  adopt       Adopt a pet\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  feed        Feed a pet\n"
    "  groom       Groom a pet\n"
    "  help        Help about any command\n"
    "  note        Write a note\n"
    "  vet         Visits to the vet\n"
    "\n"
    "Flags:\n"
    "  -h, --help           help for pets\n"
    "  -o, --owner string   Owner of the pets\n"
    "  -v, --verbose        Say more\n"
    "\n"
    "Use \"pets [command] --help\" for more information about a command.\n";

// Padding follows the longest child name once it exceeds eleven.
const std::string kVetHelp =
    "Visits to the vet\n"
    "\n"
    "Usage:\n"
    "  pets vet [command]\n"
    "\n"
    "Available Commands:\n"
    "  vaccinations List vaccinations\n"
    "  visit        Plan a visit\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for vet\n"
    "\n" +
    kGlobalFlags +
    "\n"
    "Use \"pets vet [command] --help\" for more information about a command.\n";

// Holds the usage part alone; full help puts the description and an empty line before it. The
// "[flags]" mark is appended because the use line of feed has none. Flags are sorted by long name,
// and one without a letter is indented so that the long names line up.
const std::string kFeedUsage =
    "Usage:\n"
    "  pets feed <name> [flags]\n"
    "\n"
    "Examples:\n"
    "  # Feed Rex\n"
    "  pets feed rex\n"
    "\n"
    "Flags:\n"
    "  -f, --food string   What to serve (default \"kibble\")\n"
    "  -h, --help          help for feed\n"
    "      --twice         Serve two portions\n"
    "\n" +
    kGlobalFlags;

// A default is shown only when it says something: the empty comb and the false dog have none,
// while cat shows true.
const std::string kGroomHelp =
    "Groom a dog or a cat.\n"
    "\n"
    "Usage:\n"
    "  pets groom [flags]\n"
    "\n"
    "Flags:\n"
    "      --brush string   Brush to use (default \"say \\\"hi\\\"\")\n"
    "      --cat            Groom the cat (default true)\n"
    "      --comb string    Comb to use\n"
    "  -d, --dog            Groom the dog\n"
    "  -h, --help           help for groom\n"
    "\n" +
    kGlobalFlags;

const std::string kHelpHelp =
    "Help provides help for any command in the application.\n"
    "Simply type pets help [path to command] for full details.\n"
    "\n"
    "Usage:\n"
    "  pets help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n" +
    kGlobalFlags;

struct ScreenCase {
  std::vector<std::string> args;
  std::string expected;
};

class HelpScreens : public ::testing::TestWithParam<ScreenCase> {};

// Some of these commands have handlers, so an empty calls list proves that help stopped the run
// before them.
TEST_P(HelpScreens, GoToStandardOutput) {
  const ScreenCase& c = GetParam();
  Pets pets;
  const Outcome outcome = run(pets, c.args);
  SCOPED_TRACE(::testing::PrintToString(c.args));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, c.expected);
  EXPECT_TRUE(pets.calls.empty());
}

// A lone -v names no command and still ends in the root help. Words after a found topic are
// ignored, as nope after vet. The bundle -dh sets dog and asks for help at once, and groom then
// does not complain about the missing comb and brush; feed likewise accepts two words although its
// rule is exactly one.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpScreens,
    ::testing::Values(ScreenCase{{}, kRootHelp}, ScreenCase{{"-h"}, kRootHelp},
                      ScreenCase{{"help"}, kRootHelp}, ScreenCase{{"-v"}, kRootHelp},
                      ScreenCase{{"vet"}, kVetHelp}, ScreenCase{{"help", "vet"}, kVetHelp},
                      ScreenCase{{"help", "-v", "vet", "nope"}, kVetHelp},
                      ScreenCase{{"vet", "--help"}, kVetHelp},
                      // Help wins over argument rules and required flags, in every spelling.
                      ScreenCase{{"feed", "-h"}, "Feed a pet\n\n" + kFeedUsage},
                      ScreenCase{{"feed", "a", "b", "--help=true"}, "Feed a pet\n\n" + kFeedUsage},
                      ScreenCase{{"groom", "-dh"}, kGroomHelp},
                      ScreenCase{{"help", "groom"}, kGroomHelp},
                      ScreenCase{{"help", "help"}, kHelpHelp}));

TEST(HelpScreens, HelpFalseRunsTheChecks) {
  Pets pets;
  // The flag is given but its value is false, so parsing goes on to the rule of exactly one
  // argument, which fails with zero.
  const Outcome outcome = run(pets, {"feed", "--help=false"});
  EXPECT_EQ(outcome.err, reported("accepts 1 arg(s), received 0", pets.find({"feed"})));
}

TEST(HelpScreens, UseLineKeepsAnExplicitFlagsMark) {
  Pets pets;
  // The mark stays where the use line put it, before <name>, and no second one is appended.
  EXPECT_TRUE(
      pets.find({"adopt"}).usageText().starts_with("Usage:\n  pets adopt [flags] <name>\n"));
}

TEST(HelpScreens, FlagClaimingTheHelpLetterTakesIt) {
  Command root("srv", "A server");
  auto& start = root.addCommand(std::make_unique<Command>("start", "Start it"));
  // The command's own flag wins the letter h, and help keeps just its long form. Sorting goes by
  // long name, so help still comes before host. There is no Global Flags block because srv
  // declares no flags to pass on.
  start.addStringFlag("host", 'h', "localhost", "Host to bind");
  start.setHandler([](Command&, const std::vector<std::string>&, Io&) { return 0; });
  EXPECT_EQ(start.usageText(),
            "Usage:\n"
            "  srv start [flags]\n"
            "\n"
            "Flags:\n"
            "      --help          help for start\n"
            "  -h, --host string   Host to bind (default \"localhost\")\n");
}

TEST(HelpCommand, UnknownTopicGoesToStandardErrorWithRootUsage) {
  // The topic is printed as a list in which each word is quoted by itself: a raw tab stays within
  // backquotes, while a backquote or a line break switches that word to double quotes. An unknown
  // first word fails the lookup even when a real command such as vet follows.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"nope"}, "[`nope`]"},
      {{"nope", "vet"}, "[`nope` `vet`]"},
      {{"a`b"}, "[\"a`b\"]"},
      {{"tab\there", "line\nbreak"}, "[`tab\there` \"line\\nbreak\"]"},
  };
  for (const auto& [words, topic] : cases) {
    Pets pets;
    std::vector<std::string> args = {"help"};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome outcome = run(pets, args);
    // An unknown topic writes to standard error but still counts as success.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Unknown help topic " + topic + "\n" + pets.root->usageText());
  }
}

}  // namespace
}  // namespace clitest
