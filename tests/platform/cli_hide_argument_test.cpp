// A secret of the command line overwritten in the argument memory: where it
// stands as a flag's value, and nowhere else.

#include "platform/cli/hide_argument.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HideArgumentValue, OverwritesTheValueWhereAFlagCarriesIt) {
  struct Case {
    std::vector<std::string> words;  // the program's name first
    std::string value;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"zolvi", "list", "--key", "secret-1"}, "secret-1", {"zolvi", "list", "--key", "xxxxxxxx"}},
      {{"zolvi", "--key=secret-1", "-ksecret-1", "-k=secret-1"},
       "secret-1",
       {"zolvi", "--key=xxxxxxxx", "-kxxxxxxxx", "-k=xxxxxxxx"}},
      // Only a word that is the value or a flag's word ending with it.
      {{"zolvi", "sync", "-s", "my-secret-1-fn", "--name", "a-secret-1"},
       "secret-1",
       {"zolvi", "sync", "-s", "my-secret-1-fn", "--name", "a-secret-1"}},
      // The program's own name is never touched; an empty value changes nothing.
      {{"secret-1", "-k", "secret-1"}, "secret-1", {"secret-1", "-k", "xxxxxxxx"}},
      {{"zolvi", "--key", ""}, "", {"zolvi", "--key", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1]);
    std::vector<std::string> memory = c.words;
    std::vector<char*> argv;
    argv.reserve(memory.size());
    for (std::string& word : memory) argv.push_back(word.data());
    platform::cli::hideArgumentValue(static_cast<int>(argv.size()), argv.data(), c.value);
    std::vector<std::string> shown;
    shown.reserve(argv.size());
    for (char* word : argv) shown.emplace_back(word);
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
