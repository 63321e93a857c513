// Argument rules, required flags and flag groups, their order, and what a
// run returns and prints.

#include <gtest/gtest.h>

#include "cli_tree.hpp"

namespace clitest {
namespace {

using CheckCase = UsageErrorCase;

class Checks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checks, FailWithUsage) { expectUsageError(GetParam()); }

// Both required flags are present, which lets a case get past that check and reach the flag
// groups. "--brush=" has an empty value on purpose: being given is what counts.
const std::vector<std::string> kGroomRequired = {"groom", "--comb", "c", "--brush="};

// Appends to a copy, so kGroomRequired stays the same for every case.
std::vector<std::string> groom(std::vector<std::string> more) {
  std::vector<std::string> args = kGroomRequired;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// "--twice" is a boolean and takes no following word, so in {"feed", "a", "--twice", "false"} the
// word "false" is a second argument and the count is 2. A group prints in its declared order, [dog
// cat], while the flags that were set print sorted, [cat dog]. "--cat=false --dog=false" still
// breaks the exclusive group, because the check asks whether a flag was given and not what it
// holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, Checks,
    ::testing::Values(
        CheckCase{{"feed"}, {"feed"}, "accepts 1 arg(s), received 0"},
        CheckCase{{"feed", "a", "b"}, {"feed"}, "accepts 1 arg(s), received 2"},
        CheckCase{{"feed", "a", "--twice", "false"}, {"feed"}, "accepts 1 arg(s), received 2"},
        CheckCase{{"feed", "a", "--", "b"}, {"feed"}, "accepts 1 arg(s), received 2"},
        CheckCase{
            {"vet", "visit"}, {"vet", "visit"}, "requires at least 1 arg(s), only received 0"},
        // Argument rules come before required flags.
        CheckCase{{"vet", "visit", "-v"},
                  {"vet", "visit"},
                  "requires at least 1 arg(s), only received 0"},
        CheckCase{{"adopt"}, {"adopt"}, "required flag(s) \"name\" not set"},
        // All missing ones together, in byte order of names.
        CheckCase{{"groom", "-d"}, {"groom"}, "required flag(s) \"brush\", \"comb\" not set"},
        CheckCase{{"groom", "--comb=x"}, {"groom"}, "required flag(s) \"brush\" not set"},
        // Groups only once every required flag is there; a default of true
        // is not "given".
        CheckCase{
            groom({}), {"groom"}, "at least one of the flags in the group [dog cat] is required"},
        CheckCase{groom({"--cat", "-d"}),
                  {"groom"},
                  "if any flags in the group [dog cat] are set none of the others can be; "
                  "[cat dog] were all set"},
        CheckCase{groom({"--cat=false", "--dog=false"}),
                  {"groom"},
                  "if any flags in the group [dog cat] are set none of the others can be; "
                  "[cat dog] were all set"},
        // A shell subcommand takes no words at all.
        CheckCase{{"completion", "bash", "extra"},
                  {"completion", "bash"},
                  "unknown command \"extra\" for \"pets completion bash\""}));

// The counterpart of the failing cases: an empty string satisfies a required flag in the long and
// the short form, and "--cat=false" alone satisfies the one-required group.
TEST(Checks, GivenFlagsPassWhateverTheirValue) {
  for (const auto& args :
       {groom({"-d"}), groom({"--cat=false"}), std::vector<std::string>{"adopt", "--name", ""},
        std::vector<std::string>{"adopt", "-n="}}) {
    // A new tree for each command line keeps the call count at exactly 1.
    Pets pets;
    const Outcome outcome = run(pets, args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(pets.calls.size(), 1u);
  }
}

TEST(Checks, GroupsAreCheckedInOrderOfIdentity) {
  Command root("app", "An app");
  auto& go = root.addCommand(std::make_unique<Command>("go", "Go"));
  go.setHandler([](Command&, const std::vector<std::string>&, Io&) { return 0; });
  for (const char* name : {"a", "b", "x", "y"}) go.addBoolFlag(name, 0, false, name);
  // Declared with "y x" before "b a", so a check that followed declaration order would report [y
  // x] first in the second run below. The names inside a group are reversed too, which shows that
  // the message keeps them as declared.
  go.markMutuallyExclusive({"y", "x"});
  go.markMutuallyExclusive({"b", "a"});
  go.markOneRequired({"y", "x"});
  go.markOneRequired({"b", "a"});

  std::ostringstream out;
  std::ostringstream err;
  const platform::Environment env({}, "/");
  Io io{out, err, env};
  // One-required groups first, even when an exclusive group also fails.
  EXPECT_EQ(platform::cli::execute(root, {"go", "--a", "--b"}, io), 1);
  // With --a and --b the group [b a] meets its one-required rule but breaks its exclusive rule,
  // and [y x] has no flag at all. The missing one is what gets reported.
  EXPECT_TRUE(
      err.str().starts_with("Error: at least one of the flags in the group [y x] is required\n"));
  // The second run writes to the same stream, so without this the comparison would still see the
  // first message at the start.
  err.str("");
  // All four flags satisfy both one-required groups and break both exclusive ones, leaving only
  // the order between [b a] and [y x] to decide the message.
  EXPECT_EQ(platform::cli::execute(root, {"go", "--a", "--b", "--x", "--y"}, io), 1);
  EXPECT_TRUE(
      err.str().starts_with("Error: if any flags in the group [b a] are set none of "
                            "the others can be; [a b] were all set\n"));
}

TEST(Run, HandlerStatusIsTheExitStatus) {
  for (const int status : {0, 1}) {
    Pets pets;
    pets.status = status;
    const Outcome outcome = run(pets, {"note"});
    EXPECT_EQ(outcome.status, status);
    // A handler that returns 1 adds no error text of its own, unlike a usage error.
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Run, HandlerWritesToTheGivenStreams) {
  Command root("app", "An app");
  root.addCommand(std::make_unique<Command>("say", "Say"))
      .setHandler([](Command&, const std::vector<std::string>& args, Io& io) {
        // The count is 2 for "say a b": the word that selected the command is not among the
        // arguments.
        io.out << "said " << args.size() << "\n";
        return 0;
      });
  std::ostringstream out;
  std::ostringstream err;
  const platform::Environment env({}, "/");
  Io io{out, err, env};
  EXPECT_EQ(platform::cli::execute(root, {"say", "a", "b"}, io), 0);
  EXPECT_EQ(out.str(), "said 2\n");
  EXPECT_EQ(err.str(), "");
}

// Tries 25 awkward words after 6 prefixes with 3 endings each, 450 runs in all. The endings are
// nothing, the same word again, and "-o", which lacks its value when it comes last.
TEST(Run, AnyCommandLineEndsWithAStatus) {
  std::vector<std::string> words = {
      "",     "-",   "--",    "---",     "---x", "--=x", "-=", "-=x", "--=",    "-\xff", "\xff",
      "\xc3", "-h=", "-vh=x", "--help=", "=",    "'",    "\"", "-t=", "--tag=", "-o",    "--owner"};
  words.emplace_back(100000, '-');
  // Appended rather than `"x" + std::string(...)`: g++ 12 at -O3 warns
  // (falsely, -Wrestrict) about the copy that prepending makes.
  words.push_back(std::string("x").append(100000, 'y'));
  // One word holding 5000 boolean shorthands before an "x", so that a parser using stack space per
  // letter would show it.
  words.push_back(std::string("-").append(5000, 'v').append("x"));
  for (const std::vector<std::string>& prefix : {std::vector<std::string>{},
                                                 {"note"},
                                                 {"vet"},
                                                 {"help"},
                                                 {"completion", "zsh"},
                                                 {"__complete"}}) {
    for (const auto& word : words) {
      for (const auto& tail : {std::vector<std::string>{}, {word}, {"-o"}}) {
        Pets pets;
        std::vector<std::string> args = prefix;
        args.push_back(word);
        args.insert(args.end(), tail.begin(), tail.end());
        const Outcome outcome = run(pets, args);
        // Messages differ from case to case, so only the status is compared; a crash or an
        // escaping exception fails the test as well.
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1);
      }
    }
  }
}

// A handler that reads a flag by a name that was never defined (a typo) or
// reads a text flag as a boolean stops the program instead of running with an
// empty value.
TEST(FlagAccess, UndefinedNameOrWrongTypeStopsTheProgram) {
  platform::cli::Command root("app", "App");
  root.addStringFlag("no-verify-jwt", 0, "", "text");
  // EXPECT_DEATH runs the statement in a child process and matches its stderr against the pattern,
  // so root is still usable for the next lines.
  EXPECT_DEATH(root.getString("no-verfy-jwt"), R"(flag "no-verfy-jwt" is not defined on "app")");
  EXPECT_DEATH(root.getBool("no-verify-jwt"), R"(flag "no-verify-jwt" is not a boolean flag)");
  EXPECT_DEATH(root.changed("missing"), "is not defined");
  EXPECT_EQ(root.getString("no-verify-jwt"), "");
}

}  // namespace
}  // namespace clitest
