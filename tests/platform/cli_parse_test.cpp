// Flag syntax: which values and positional words a command line gives the
// handler, and the message of every malformed flag.

#include <gtest/gtest.h>

#include "cli_tree.hpp"

namespace clitest {
namespace {

// One accepted command line and what the handler should receive. Values are compared as text, so a
// boolean is written "true" or "false". Each flag listed must also be marked as given, so a flag
// left at its default cannot be listed here.
struct SyntaxCase {
  std::vector<std::string> args;
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // flags to check; others untouched
};

class FlagSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(FlagSyntax, GivesHandlerValuesAndWords) {
  const SyntaxCase& c = GetParam();
  Pets pets;
  const Outcome outcome = run(pets, c.args);
  SCOPED_TRACE(::testing::PrintToString(c.args));
  // Both assertions come before calls[0], because indexing an empty list is undefined behaviour.
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_EQ(pets.calls.size(), 1u) << outcome.out;
  const Call& call = pets.calls[0];
  EXPECT_EQ(call.args, c.positional);
  for (const auto& [name, value] : c.values) {
    // A flag name missing from the recorded call makes at() throw, so a misspelt name in a case
    // fails instead of passing unnoticed.
    EXPECT_EQ(call.values.at(name), value) << "--" << name;
    EXPECT_TRUE(call.changed.at(name)) << "--" << name;
  }
}

// A long flag splits at its first "=", so "--tag=a=b" gives "a=b". In a short group, letters are
// read until one takes a value, and that one gets the rest of the word: "-vtv" sets verbose, then
// tag to "v". When no text is left, as in "-vt", the next word is the value. A leading "=" is
// dropped, so "-t=x" means "x" and "-t=" an empty value. Only the first "--" ends the flags; a
// second one is passed on as a word.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagSyntax,
    ::testing::Values(
        // Long forms; the separate value is taken whatever it looks like.
        SyntaxCase{{"note", "--tag=a=b"}, {}, {{"tag", "a=b"}}},
        SyntaxCase{{"note", "--tag", "x", "w"}, {"w"}, {{"tag", "x"}}},
        SyntaxCase{{"note", "--tag", "-v"}, {}, {{"tag", "-v"}}},
        SyntaxCase{{"note", "--tag", "--"}, {}, {{"tag", "--"}}},
        SyntaxCase{{"note", "--tag="}, {}, {{"tag", ""}}},
        SyntaxCase{{"note", "--tag", ""}, {}, {{"tag", ""}}},
        // Short forms, alone and sharing a word with booleans.
        SyntaxCase{{"note", "-t", "x"}, {}, {{"tag", "x"}}},
        SyntaxCase{{"note", "-tx"}, {}, {{"tag", "x"}}},
        SyntaxCase{{"note", "-t=x"}, {}, {{"tag", "x"}}},
        SyntaxCase{{"note", "-t="}, {}, {{"tag", ""}}},
        SyntaxCase{{"note", "-vt", "x"}, {}, {{"verbose", "true"}, {"tag", "x"}}},
        SyntaxCase{{"note", "-vtv"}, {}, {{"verbose", "true"}, {"tag", "v"}}},
        SyntaxCase{{"note", "-v=false"}, {}, {{"verbose", "false"}}},
        // A boolean never takes the next word.
        SyntaxCase{{"feed", "--twice", "rex"}, {"rex"}, {{"twice", "true"}}},
        SyntaxCase{{"feed", "rex", "-v"}, {"rex"}, {{"verbose", "true"}}},
        // The last of two values wins; "--" ends flags; "-" is a word.
        SyntaxCase{{"note", "-t", "a", "--tag", "b"}, {}, {{"tag", "b"}}},
        SyntaxCase{{"note", "a", "--", "-t", "--x", "b"}, {"a", "-t", "--x", "b"}, {}},
        SyntaxCase{{"note", "-", "--", "--"}, {"-", "--"}, {}},
        SyntaxCase{{"note", "", "x"}, {"", "x"}, {}},
        // Persistent flags anywhere around the command words.
        SyntaxCase{{"-o", "ann", "note"}, {}, {{"owner", "ann"}}},
        SyntaxCase{{"vet", "--owner", "ann", "visit", "rex"}, {"rex"}, {{"owner", "ann"}}},
        SyntaxCase{{"vet", "visit", "rex", "-o=ann", "-v"},
                   {"rex"},
                   {{"owner", "ann"}, {"verbose", "true"}}}));

TEST(FlagSyntax, BooleanAcceptsOnlyItsSpellings) {
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {"1", "true"},    {"t", "true"},      {"T", "true"},      {"TRUE", "true"},
      {"true", "true"}, {"True", "true"},   {"0", "false"},     {"f", "false"},
      {"F", "false"},   {"FALSE", "false"}, {"false", "false"}, {"False", "false"}};
  for (const auto& [written, meaning] : spellings) {
    Pets pets;
    // The value has to be attached with "=", since a separate word would become a second argument
    // of feed and fail its argument rule.
    ASSERT_EQ(run(pets, {"feed", "rex", "--twice=" + written}).status, 0) << written;
    EXPECT_EQ(pets.calls.at(0).values.at("twice"), meaning) << written;
  }
  // Mixed case such as "tRUE" is refused, and "--twice=" with nothing after it is an error, not a
  // plain "--twice".
  for (const std::string written : {"yes", "tRUE", "", "2", "on"}) {
    Pets pets;
    const Outcome outcome = run(pets, {"feed", "rex", "--twice=" + written});
    EXPECT_EQ(outcome.status, 1) << written;
    // A bad value stops the run before the handler, which therefore never sees a half-parsed
    // command line.
    EXPECT_TRUE(pets.calls.empty());
  }
}

TEST(FlagSyntax, DefaultsAndGivenMarks) {
  Pets pets;
  ASSERT_EQ(run(pets, {"feed", "rex", "--twice=false"}).status, 0);
  const Call& call = pets.calls.at(0);
  EXPECT_EQ(call.values.at("food"), "kibble");
  // The given mark is separate from the value: food reads "kibble" here without having been set.
  EXPECT_FALSE(call.changed.at("food"));
  // Given with its default value still counts as given.
  EXPECT_EQ(call.values.at("twice"), "false");
  EXPECT_TRUE(call.changed.at("twice"));
}

// Both runs use one command tree, so values and given marks of the first must be cleared before
// the second is parsed. This covers feed's own --food as well as the inherited --owner.
TEST(FlagSyntax, ValuesStartFromDefaultsOnEveryRun) {
  Pets pets;
  ASSERT_EQ(run(pets, {"feed", "rex", "-f", "fish", "-o", "ann"}).status, 0);
  ASSERT_EQ(run(pets, {"feed", "rex"}).status, 0);
  // Taken after both runs, since recording another call may invalidate a reference to an earlier
  // one.
  const Call& second = pets.calls.at(1);
  EXPECT_EQ(second.values.at("food"), "kibble");
  EXPECT_EQ(second.values.at("owner"), "");
  EXPECT_FALSE(second.changed.at("owner"));
}

using ErrorCase = UsageErrorCase;

class FlagErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FlagErrors, AreReportedWithUsage) { expectUsageError(GetParam()); }

// Errors quote what is still unread, not the whole word: in "-vxq" the v is accepted first, so the
// message says "in -xq". A two-byte UTF-8 character is shown whole, while a stray \xff is escaped.
// "--food=x note" reaches note, and only then fails, because that flag belongs to feed. The flag
// is named with its short form if it has one, as "-v, --verbose" against plain "--twice".
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagErrors,
    ::testing::Values(
        ErrorCase{{"note", "--bogus"}, {"note"}, "unknown flag: --bogus"},
        ErrorCase{{"note", "--bogus=1"}, {"note"}, "unknown flag: --bogus"},
        ErrorCase{{"--food=x", "note"}, {"note"}, "unknown flag: --food"},
        ErrorCase{{"note", "-x"}, {"note"}, "unknown shorthand flag: 'x' in -x"},
        ErrorCase{{"note", "-vxq"}, {"note"}, "unknown shorthand flag: 'x' in -xq"},
        ErrorCase{{"note", "-'"}, {"note"}, "unknown shorthand flag: '\\'' in -'"},
        ErrorCase{
            {"note", "-\xc3\xa9"}, {"note"}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
        ErrorCase{{"note", "-\xff"}, {"note"}, "unknown shorthand flag: '\\xff' in -\xff"},
        ErrorCase{{"note", "--tag"}, {"note"}, "flag needs an argument: --tag"},
        ErrorCase{{"note", "-t"}, {"note"}, "flag needs an argument: 't' in -t"},
        ErrorCase{{"note", "-vt"}, {"note"}, "flag needs an argument: 't' in -t"},
        ErrorCase{{"note", "---x"}, {"note"}, "bad flag syntax: ---x"},
        ErrorCase{{"note", "--=x"}, {"note"}, "bad flag syntax: --=x"},
        ErrorCase{{"note", "--verbose=maybe"},
                  {"note"},
                  "invalid argument \"maybe\" for \"-v, --verbose\" flag: parsing \"maybe\": "
                  "invalid syntax"},
        ErrorCase{{"feed", "rex", "--twice=\"1\""},
                  {"feed"},
                  "invalid argument \"\\\"1\\\"\" for \"--twice\" flag: parsing \"\\\"1\\\"\": "
                  "invalid syntax"},
        // The first bad flag stops parsing, even before a help flag.
        ErrorCase{{"feed", "--bogus", "-h", "--other"}, {"feed"}, "unknown flag: --bogus"}));

}  // namespace
}  // namespace clitest
