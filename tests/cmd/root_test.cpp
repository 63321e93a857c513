// zolvi's command tree run in-process: help screens, usage texts, flag tables
// and command-line errors, character for character.

#include "cmd/root.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/in_process.hpp"
#include "support/screens.hpp"

namespace zolvi {
namespace {

using testsupport::kDeleteUsage;
using testsupport::kGlobalFlags;
using testsupport::kRootDescription;
using testsupport::kRootUsage;
using Outcome = testsupport::InProcessResult;

// Passes the command line alone. The helper also takes environment entries and a working
// directory, but the screens and errors below are expected with neither given.
testsupport::InProcessResult run(const std::vector<std::string>& args) {
  return testsupport::runInProcess(args);
}

// Compared byte for byte, so the lone tab on the second line counts as much as the words. A group
// called without a subcommand prints this too, with status 0.
const std::string kSecretsHelp =
    "Manage secrets for your Supabase Edge Functions.\n"
    "\t\n"
    "Secrets are encrypted environment variables that are available to your functions at "
    "runtime.\n"
    "\n"
    "Usage:\n"
    "  zolvi secrets [command]\n"
    "\n"
    "Available Commands:\n"
    "  list        List all secrets\n"
    "  set         Set one or more secrets\n"
    "  unset       Delete one or more secrets\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for secrets\n"
    "\n" +
    kGlobalFlags +
    "\n"
    "Use \"zolvi secrets [command] --help\" for more information about a command.\n";

struct ScreenCase {
  // The words after the program name; an empty list means plain `zolvi`.
  std::vector<std::string> args;
  std::string out;
};

// The instantiation's prefix makes this suite Cases/HelpScreens, so the plain TESTs named
// HelpScreens can share the name without clashing over the fixture class.
class HelpScreens : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(HelpScreens, PrintOnStandardOutputAndSucceed) {
  const ScreenCase& c = GetParam();
  // Instances are only numbered (.../0, .../1), so the trace is what tells a reader which command
  // line failed.
  SCOPED_TRACE(::testing::PrintToString(c.args));
  const Outcome outcome = run(c.args);
  EXPECT_EQ(outcome.status, 0);
  // An exact empty string: a help screen that also wrote a warning would fail here even with the
  // right text on standard output.
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, c.out);
}

// The usage text begins directly at "Usage:", so the blank line before it has to come from the
// description's own ending.
const std::string kDeleteHelp =
    "Delete a deployed Edge Function from Supabase.\n\n"
    "Only requires specifying the function's slug identifier.\n\n" +
    kDeleteUsage;

// Root help must appear for no words, for -h, for the help command, and for global flags with no
// command after them. The last case shows that global flags may also stand before the command.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpScreens,
    ::testing::Values(ScreenCase{{}, kRootDescription + kRootUsage},
                      ScreenCase{{"-h"}, kRootDescription + kRootUsage},
                      ScreenCase{{"help"}, kRootDescription + kRootUsage},
                      ScreenCase{{"-k", "key", "--url=x"}, kRootDescription + kRootUsage},
                      ScreenCase{{"secrets"}, kSecretsHelp},
                      ScreenCase{{"help", "secrets"}, kSecretsHelp},
                      // Help before the required --slug is looked at.
                      ScreenCase{{"delete", "-h"}, kDeleteHelp},
                      ScreenCase{{"-k", "key", "delete", "--help"}, kDeleteHelp}));

// The help command walks down the tree as far as words match a command. Here it stops at `secrets
// set`, and "ignored" changes nothing.
TEST(HelpScreens, HelpCommandFollowsTheCommandPath) {
  const Outcome viaHelp = run({"help", "secrets", "set", "ignored"});
  const Outcome viaFlag = run({"secrets", "set", "-h"});
  EXPECT_EQ(viaHelp.status, 0);
  EXPECT_EQ(viaHelp.out, viaFlag.out);
  // Comparing the two screens alone would also pass if both were wrong in the same way, so the
  // opening is pinned as text too.
  EXPECT_THAT(viaHelp.out, ::testing::StartsWith(
                               "Set one or more secrets for your Edge Functions.\n\nYou can "
                               "specify secrets directly as NAME=VALUE pairs or load them from a "
                               "file using --env-file.\n\nUsage:\n  zolvi secrets set "
                               "[NAME=VALUE...] [flags]\n\nExamples:\n"));
}

// Help has to win over the argument count check: the same command without -h fails with "accepts 1
// arg(s), received 0".
TEST(HelpScreens, DeployHelpNeedsNoFunctionName) {
  const Outcome outcome = run({"deploy", "-h"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, ::testing::StartsWith(
                               "Deploy an Edge Function to Supabase.\n\nBy default, looks for "
                               "functions in supabase/functions/<function-name> directory.\nYou "
                               "can override the directory using the -d flag.\n\nUsage:\n  zolvi "
                               "deploy <function-name> [flags]\n"));
}

// An unknown topic still exits with 0, unlike an unknown command. Only the stream tells the two
// kinds of help output apart, and the usage comes without the root description.
TEST(HelpScreens, UnknownHelpTopicGoesToStandardError) {
  const Outcome outcome = run({"help", "foo"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Unknown help topic [`foo`]\n" + kRootUsage);
}

struct FlagTableCase {
  std::string command;
  // Rows are sorted by long name. Help texts start three columns after the longest flag: in
  // deploy, "--no-verify-jwt" has 15 characters, so "--dir string" with 12 is followed by 6
  // spaces. A flag without a short form is indented by six spaces to line up with the others.
  std::string table;  // the "Flags:" section up to "Global Flags:"
};

TEST(FlagTables, AlignHelpTextsAndShowDefaults) {
  const std::vector<FlagTableCase> cases = {
      {"deploy",
       "      --all             Deploy all functions in supabase/functions\n"
       "  -d, --dir string      Directory containing function files (default: "
       "supabase/functions/<function-name>)\n"
       "  -h, --help            help for deploy\n"
       "  -n, --name string     Function display name\n"
       "      --no-verify-jwt   Disable JWT verification for the function\n"},
      {"download",
       "  -h, --help            help for download\n"
       "  -o, --output string   Output directory (default \".\")\n"
       "  -s, --slug string     Function slug (required)\n"},
      {"list",
       "  -h, --help   help for list\n"
       "      --json   Print the functions as one JSON array\n"},
      {"secrets list",
       "  -h, --help   help for list\n"
       "      --json   Print the secrets as one JSON array\n"},
      {"migrate",
       "      --all                   Migrate all functions (mutually exclusive with -s)\n"
       "  -h, --help                  help for migrate\n"
       "  -n, --name string           Function display name (only for single function)\n"
       "  -s, --slug string           Function slug (mutually exclusive with --all)\n"
       "      --source-ref string     Source project's Project Reference ID (required)\n"
       "      --source-token string   Personal Access Token (required)\n"
       "      --target-key string     Target instance's API Key (required)\n"
       "      --target-url string     Target instance's URL (required)\n"},
      {"sync",
       "      --all                 Sync all functions (mutually exclusive with -s)\n"
       "  -h, --help                help for sync\n"
       "  -n, --name string         Function display name (only for single function)\n"
       "  -s, --slug string         Function slug (mutually exclusive with --all)\n"
       "      --source-key string   Source instance's service_role API Key (required)\n"
       "      --source-url string   Source instance's URL (required)\n"
       "      --target-key string   Target instance's API Key (required)\n"
       "      --target-url string   Target instance's URL (required)\n"},
  };
  for (const auto& c : cases) {
    // Each word must be its own argument, so the one two-word command is split by hand. Another
    // nested command added to the table would need the same treatment, or it would arrive as a
    // single unknown word.
    const Outcome outcome =
        run(c.command == "secrets list" ? std::vector<std::string>{"secrets", "list", "-h"}
                                        : std::vector<std::string>{c.command, "-h"});
    // The leading blank line and the global flags at the end enclose the table, so an extra,
    // missing or reordered row on either side breaks the match.
    const std::string expected = "\n\nFlags:\n" + c.table + "\n" + kGlobalFlags;
    ASSERT_TRUE(outcome.out.ends_with(expected)) << outcome.out;
  }
}

// Everything a command-line error writes to standard error.
std::string reported(const std::string& message, const std::string& usage) {
  // The message appears twice, around the usage and a blank line. Apart from what the usage holds,
  // this adds three line breaks.
  return "Error: " + message + "\n" + usage + "\n" + message + "\n";
}

TEST(CommandLineErrors, DeleteWithoutSlugPrintsTwentyLines) {
  const Outcome outcome = run({"delete"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, reported("required flag(s) \"slug\" not set", kDeleteUsage));
  // Counts line breaks independently of the shared text: 3 come from the frame around the usage,
  // which leaves 17 for kDeleteUsage. Changing that constant by a line fails here even if the
  // screen changes with it.
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 20);
}

// The version is a command, not a flag, so this is reported like other unknown flags, with the
// root's usage.
TEST(CommandLineErrors, VersionFlagDoesNotExist) {
  const Outcome outcome = run({"--version"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, reported("unknown flag: --version", kRootUsage));
}

struct MessageCase {
  std::vector<std::string> args;
  // The bare message, without the "Error: " prefix; the test adds the text around it.
  std::string message;
};

class CommandLineErrors : public ::testing::TestWithParam<MessageCase> {};

// The error line first, the node's usage, and the message again last.
TEST_P(CommandLineErrors, ReportMessageAroundUsage) {
  const MessageCase& c = GetParam();
  SCOPED_TRACE(::testing::PrintToString(c.args));
  const Outcome outcome = run(c.args);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // Only the two ends are compared, so one test serves commands whose usage texts differ. The
  // usage must follow the error line with no blank line between.
  EXPECT_THAT(outcome.err, ::testing::StartsWith("Error: " + c.message + "\nUsage:\n"));
  EXPECT_THAT(outcome.err, ::testing::EndsWith("\n\n" + c.message + "\n"));
}

// Satisfies the required flags, so that a case built on it fails only on the slug/all group.
const std::vector<std::string> kMigrateRequired = {"--source-ref", "r", "--source-token", "t",
                                                   "--target-key", "k", "--target-url",   "u"};
const std::vector<std::string> kSyncRequired = {"--source-key", "a", "--source-url", "b",
                                                "--target-key", "k", "--target-url", "u"};

// Takes the first list by value and extends that copy, so the shared flag lists stay unchanged and
// calls can be nested.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::string kOneOfSlugAll = "at least one of the flags in the group [slug all] is required";
// The two lists differ in order on purpose: the group is named as [slug all], while the flags
// found set are sorted, whatever their order on the command line.
const std::string kNotBothSlugAll =
    "if any flags in the group [slug all] are set none of the others can be; [all slug] were all "
    "set";

// A flag counts as set when it is given, even with an empty value, so `--name "" --all` still
// conflicts. A boolean flag takes its value only after "=": in `--no-verify-jwt false` the word
// "false" becomes a second argument, hence "received 2". `--all=false` does not lift the need for
// a function name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    ::testing::Values(
        MessageCase{{"deploy"}, "accepts 1 arg(s), received 0"},
        MessageCase{{"deploy", "a", "b"}, "accepts 1 arg(s), received 2"},
        MessageCase{{"deploy", "fn", "--no-verify-jwt", "false"}, "accepts 1 arg(s), received 2"},
        MessageCase{{"deploy", "--all", "fn"},
                    "--all deploys every function: give no function name"},
        MessageCase{{"deploy", "--all", "-d", "x"},
                    "if any flags in the group [all dir] are set none of the others can be; [all "
                    "dir] were all set"},
        MessageCase{{"deploy", "--name", "", "--all"},
                    "if any flags in the group [all name] are set none of the others can be; [all "
                    "name] were all set"},
        MessageCase{{"deploy", "--all=false"}, "accepts 1 arg(s), received 0"},
        MessageCase{{"secrets", "unset"}, "requires at least 1 arg(s), only received 0"},
        MessageCase{{"download", "-o", "x"}, "required flag(s) \"slug\" not set"},
        MessageCase{{"list", "--bogus"}, "unknown flag: --bogus"},
        MessageCase{{"delete", "--slug"}, "flag needs an argument: --slug"},
        MessageCase{{"delete", "-s"}, "flag needs an argument: 's' in -s"},
        MessageCase{{"migrate", "--all"},
                    "required flag(s) \"source-ref\", \"source-token\", \"target-key\", "
                    "\"target-url\" not set"},
        MessageCase{with({"migrate"}, kMigrateRequired), kOneOfSlugAll},
        MessageCase{with(with({"migrate"}, kMigrateRequired), {"--slug", "x", "--all"}),
                    kNotBothSlugAll},
        MessageCase{{"sync", "-s", "x"},
                    "required flag(s) \"source-key\", \"source-url\", \"target-key\", "
                    "\"target-url\" not set"},
        MessageCase{with({"sync"}, kSyncRequired), kOneOfSlugAll},
        MessageCase{with(with({"sync"}, kSyncRequired), {"--all", "-s", ""}), kNotBothSlugAll}));

struct UnknownCase {
  std::string word;
  // Already includes the leading blank line and the final line break; empty when no command is
  // close enough.
  std::string suggestions;
};

TEST(UnknownCommands, ReportHintAndSuggestions) {
  // Matching ignores case, and a short beginning may suggest several commands, as "de" does.
  const std::vector<UnknownCase> cases = {
      {"lis", "\n\nDid you mean this?\n\tlist\n"},
      {"LIST", "\n\nDid you mean this?\n\tlist\n"},
      {"de", "\n\nDid you mean this?\n\tdelete\n\tdeploy\n"},
      {"foo", ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run({c.word});
    // The suggestions belong to the message itself, so they are printed both times it appears.
    const std::string message = "unknown command \"" + c.word + "\" for \"zolvi\"" + c.suggestions;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Error: " + message + "\nRun 'zolvi --help' for usage.\n" + message + "\n");
  }
}

// A mistyped subcommand of a group fails like one of the root, so that a
// script meant to remove a secret does not report success.
TEST(UnknownCommands, GroupsReportThemWithTheirOwnSuggestions) {
  // Only the first unknown word is reported; "OLD_KEY" after it does not show up in the message.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"secrets", "unsett", "OLD_KEY"},
       "unknown command \"unsett\" for \"zolvi secrets\"\n\nDid you mean this?\n\tunset\n"},
      {{"secrets", "foo"}, "unknown command \"foo\" for \"zolvi secrets\""},
      {{"completion", "powershel"},
       "unknown command \"powershel\" for \"zolvi completion\"\n\nDid you mean "
       "this?\n\tpowershell\n"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome outcome = run(args);
    // The hint names the group, so the help it points to lists the subcommands that would have
    // worked.
    const std::string group = "zolvi " + args.front();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Error: " + message + "\nRun '" + group + " --help' for usage.\n" + message + "\n");
  }
}

TEST(UnknownCommands, ListTypoPrintsElevenLines) {
  // Eleven lines: the message with its suggestion holds 4 line breaks and appears twice, the hint
  // adds 2 and the end adds 1, so 4 + 2 + 4 + 1.
  EXPECT_EQ(run({"lis"}).err, testsupport::kListTypoError);
}

TEST(Version, PrintsTwoLinesWhateverFollows) {
  // The first element spells out its type because the element type of the list cannot be deduced
  // from nested braces alone.
  for (const auto& args :
       {std::vector<std::string>{"version"}, {"version", "anything", "-k", "x"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(testsupport::isVersionScreen(outcome.out)) << outcome.out;
  }
}

}  // namespace
}  // namespace zolvi
