// The completion command, its scripts and the hidden request command that
// answers the scripts.

#include <gtest/gtest.h>

#include "cli_tree.hpp"

namespace clitest {
namespace {

// The last word of args is the one being completed, and those before it are context. The answer is
// the whole of stdout: one candidate per line, then a directive line, ":4" where file names must
// not be offered and ":0" where they may.
struct RequestCase {
  std::vector<std::string> args;
  std::string answer;
};

class CompletionRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CompletionRequest, AnswersCandidatesAndDirective) {
  const RequestCase& c = GetParam();
  Pets pets;
  const Outcome outcome = run(pets, c.args);
  SCOPED_TRACE(::testing::PrintToString(c.args));
  // Holds even when nothing matches: an empty candidate list is an answer, not an error.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, c.answer);
  // Completing a command line must never run the command it names.
  EXPECT_TRUE(pets.calls.empty());
}

// Context words are read by the normal flag rules. In "-o ann -v f", "ann" belongs to -o and -v
// takes no value, so "f" is matched against the root's subcommands and gives feed. In "-vt x" the
// "x" is the value of -t, so the answer is ":0". A lone "-" lists long and short flags, while "--"
// lists long ones only. "-t" after feed finds nothing, since --twice has no short form. A request
// with no words at all is answered like one with a single empty word.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionRequest,
    ::testing::Values(
        // Visible subcommands by name, `help` included, hidden ones left out.
        RequestCase{{"__complete", ""},
                    "adopt\tAdopt a pet\n"
                    "completion\tGenerate the autocompletion script for the specified shell\n"
                    "feed\tFeed a pet\n"
                    "groom\tGroom a pet\n"
                    "help\tHelp about any command\n"
                    "note\tWrite a note\n"
                    "vet\tVisits to the vet\n"
                    ":4\n"},
        RequestCase{{"__completeNoDesc", "h"}, "help\n:4\n"},
        RequestCase{{"__complete", "-o", "ann", "-v", "f"}, "feed\tFeed a pet\n:4\n"},
        RequestCase{{"__complete", "vet", "v"},
                    "vaccinations\tList vaccinations\nvisit\tPlan a visit\n:4\n"},
        RequestCase{{"__complete", "help", "vet", ""},
                    "vaccinations\tList vaccinations\nvisit\tPlan a visit\n:4\n"},
        RequestCase{{"__complete", "completion", "f"},
                    "fish\tGenerate the autocompletion script for fish\n:4\n"},
        // Flags the command accepts, inherited ones included.
        RequestCase{{"__complete", "note", "--"},
                    "--help\thelp for note\n--owner\tOwner of the pets\n--tag\tTag of the note\n"
                    "--verbose\tSay more\n:4\n"},
        RequestCase{{"__completeNoDesc", "feed", "-"},
                    "--food\n-f\n--help\n-h\n--owner\n-o\n--twice\n--verbose\n-v\n:4\n"},
        RequestCase{{"__complete", "feed", "-t"}, ":4\n"},
        // A flag value, a word after "--" or a positional word: file names may do.
        RequestCase{{"__complete", "note", "--tag", ""}, ":0\n"},
        RequestCase{{"__complete", "note", "-vt", "x"}, ":0\n"},
        RequestCase{{"__complete", "note", "--tag=x"}, ":0\n"},
        RequestCase{{"__complete", "note", "--", "-"}, ":0\n"},
        RequestCase{{"__complete", "feed", ""}, ":0\n"},
        // No candidate and no file names where no word is accepted.
        RequestCase{{"__complete", "completion", "bash", ""}, ":4\n"},
        RequestCase{{"__complete"},
                    "adopt\tAdopt a pet\ncompletion\tGenerate the autocompletion "
                    "script for the specified shell\nfeed\tFeed a pet\ngroom\t"
                    "Groom a pet\nhelp\tHelp about any command\nnote\tWrite a "
                    "note\nvet\tVisits to the vet\n:4\n"}));

TEST(CompletionRequest, ExistsOnlyWhenAddressed) {
  Pets pets;
  const Outcome outcome = run(pets, {"help", "__complete"});
  // The request command works only as the first word, so help treats its name like any unknown
  // topic and prints the usage.
  EXPECT_EQ(outcome.err, "Unknown help topic [`__complete`]\n" + pets.root->usageText());
  EXPECT_EQ(pets.root->helpText().find("__complete"), std::string::npos);
}

TEST(CompletionScripts, AskTheProgramWithOrWithoutDescriptions) {
  struct ScriptCase {
    std::string shell;
    std::string registration;  // the line that hooks the script into the shell
  };
  // Each registration line contains the program name, so finding it also proves that the name was
  // filled in.
  const std::vector<ScriptCase> cases = {
      {"bash", "complete -o default -F __pets_complete pets\n"},
      {"zsh", "compdef __pets_complete pets\n"},
      {"fish", "complete -c pets -f -a '(__pets_complete)'\n"},
      {"powershell", "Register-ArgumentCompleter -Native -CommandName 'pets' -ScriptBlock {\n"},
  };
  for (const auto& c : cases) {
    for (const bool descriptions : {true, false}) {
      Pets pets;
      std::vector<std::string> args = {"completion", c.shell};
      if (!descriptions) args.emplace_back("--no-descriptions");
      const Outcome outcome = run(pets, args);
      EXPECT_EQ(outcome.status, 0) << c.shell;
      EXPECT_NE(outcome.out.find(c.registration), std::string::npos) << c.shell;
      // The spaces on both sides matter: without the trailing one, "__complete" would also be
      // found inside "__completeNoDesc" and the two variants could not be told apart.
      const std::string request = descriptions ? " __complete " : " __completeNoDesc ";
      EXPECT_NE(outcome.out.find(request), std::string::npos) << c.shell << descriptions;
      // A marker left in the output would reach the user's shell as literal text.
      for (const char* placeholder : {"@PROGRAM@", "@ID@", "@REQUEST@"}) {
        EXPECT_EQ(outcome.out.find(placeholder), std::string::npos) << c.shell;
      }
    }
  }
}

TEST(CompletionScripts, FunctionNamesFitTheShell) {
  // The "-" and the "." become "_" in the function name, giving __my_pets_v2_complete, but the
  // command being registered must keep its real name or the shell would never match it. No
  // subcommand is added here, so completion is available on a bare root.
  Command root("my-pets.v2", "Pets");
  std::ostringstream out;
  std::ostringstream err;
  const platform::Environment env({}, "/");
  Io io{out, err, env};
  // Asserted, since without a script the search below would say nothing about names.
  ASSERT_EQ(platform::cli::execute(root, {"completion", "bash"}, io), 0);
  EXPECT_NE(out.str().find("complete -o default -F __my_pets_v2_complete my-pets.v2\n"),
            std::string::npos);
}

TEST(CompletionScripts, HelpTellsHowToLoadThem) {
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    Pets pets;
    const Outcome outcome = run(pets, {"help", "completion", shell});
    // Only the opening is fixed for all four shells; the loading commands after it differ, so the
    // checks below look for fragments.
    EXPECT_TRUE(outcome.out.starts_with("Generate the autocompletion script for the " + shell +
                                        " shell.\n\nTo load completions in the current shell "
                                        "session:\n\n\t"))
        << outcome.out;
    // The instructions must show the actual program name, which a user can copy as it stands.
    EXPECT_NE(outcome.out.find("pets completion " + shell), std::string::npos) << shell;
    EXPECT_NE(outcome.out.find("for every new session"), std::string::npos) << shell;
    EXPECT_NE(outcome.out.find("      --no-descriptions   disable completion descriptions\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace clitest
