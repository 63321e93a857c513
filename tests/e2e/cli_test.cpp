// The built binary as a user runs it: what reaches each stream, and the exit
// status the shell sees.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.hpp"
#include "support/screens.hpp"

namespace {

using testsupport::runZolvi;

const std::string kRootHelp = testsupport::kRootDescription + testsupport::kRootUsage;

TEST(Cli, RootHelp) {
  // The first element is spelled out because it fixes the list's element type; the bare braces
  // after it could not be deduced.
  for (const auto& args : {std::vector<std::string>{}, {"-h"}, {"help"}}) {
    const auto result = runZolvi(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kRootHelp);
    EXPECT_EQ(result.err, "");
  }
}

TEST(Cli, MistypedCommandIsSuggested) {
  const auto result = runZolvi({"lis"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, testsupport::kListTypoError);
}

TEST(Cli, DeleteWithoutSlug) {
  const auto result = runZolvi({"delete"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // The message appears twice on stderr: with "Error: " before the usage text, and bare after it.
  EXPECT_EQ(result.err, "Error: required flag(s) \"slug\" not set\n" + testsupport::kDeleteUsage +
                            "\n"
                            "required flag(s) \"slug\" not set\n");
}

TEST(Cli, Version) {
  const auto result = runZolvi({"version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // The output is streamed into the assertion because a failed EXPECT_TRUE would otherwise report
  // only the boolean, not the text that did not match.
  EXPECT_TRUE(testsupport::isVersionScreen(result.out)) << result.out;
}

}  // namespace
