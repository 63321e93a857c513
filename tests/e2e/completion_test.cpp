// The bash completion script loaded into a real bash, completing a command
// name the way bash itself calls the registered function.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run.hpp"

namespace {

// Loads the script, finds the function registered for zolvi and calls it with
// the completion variables bash sets for `zolvi de<Tab>`; prints COMPREPLY.
constexpr const char* kSimulation = R"(
source <(zolvi completion bash) || exit 2
spec=$(complete -p zolvi) || exit 3
function=${spec##*-F }
function=${function%% *}
COMP_WORDS=(zolvi de)
COMP_CWORD=1
COMP_LINE='zolvi de'
COMP_POINT=${#COMP_LINE}
COMP_TYPE=9
COMPREPLY=()
"$function"
printf '%s\n' "${COMPREPLY[@]}"
)";

TEST(Completion, BashCompletesCommandNames) {
  const std::string directory =
      std::filesystem::path(testsupport::zolviBinary()).parent_path().string();
  testsupport::RunOptions options;
  options.env = {"PATH=" + directory + ":/usr/local/bin:/usr/bin:/bin"};
  const auto result = testsupport::runProgram({"bash", "--norc", "-c", kSimulation}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "delete\ndeploy\n");
}

}  // namespace
