// The built binary as a user runs it: what reaches each stream, and the exit
// status the shell sees.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.hpp"

namespace {

using testsupport::runZolvi;

const std::string kRootHelp =
    "A command-line tool for managing Supabase Edge Functions.\n"
    "\n"
    "Supports deploying and deleting Edge Functions with flexible configuration options.\n"
    "\n"
    "Usage:\n"
    "  zolvi [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  delete      Delete an Edge Function\n"
    "  deploy      Deploy an Edge Function\n"
    "  download    Download Edge Function source code\n"
    "  help        Help about any command\n"
    "  list        List all Edge Functions\n"
    "  migrate     Migrate functions from Supabase cloud to self-hosted instance\n"
    "  secrets     Manage Edge Function secrets\n"
    "  sync        Sync functions between self-hosted instances\n"
    "  version     Show version information\n"
    "\n"
    "Flags:\n"
    "  -h, --help         help for zolvi\n"
    "  -k, --key string   Supabase API Key\n"
    "  -u, --url string   Supabase API URL\n"
    "\n"
    "Use \"zolvi [command] --help\" for more information about a command.\n";

TEST(Cli, RootHelp) {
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
  EXPECT_EQ(result.err,
            "Error: unknown command \"lis\" for \"zolvi\"\n"
            "\n"
            "Did you mean this?\n"
            "\tlist\n"
            "\n"
            "Run 'zolvi --help' for usage.\n"
            "unknown command \"lis\" for \"zolvi\"\n"
            "\n"
            "Did you mean this?\n"
            "\tlist\n"
            "\n");
}

TEST(Cli, DeleteWithoutSlug) {
  const auto result = runZolvi({"delete"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: required flag(s) \"slug\" not set\n"
            "Usage:\n"
            "  zolvi delete [flags]\n"
            "\n"
            "Examples:\n"
            "  # Delete a function\n"
            "  zolvi delete -s my-function\n"
            "\n"
            "  # Delete with full configuration\n"
            "  zolvi delete -s my-function -k YOUR_KEY -u YOUR_URL\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for delete\n"
            "  -s, --slug string   Function slug (required)\n"
            "\n"
            "Global Flags:\n"
            "  -k, --key string   Supabase API Key\n"
            "  -u, --url string   Supabase API URL\n"
            "\n"
            "required flag(s) \"slug\" not set\n");
}

TEST(Cli, Version) {
  const auto result = runZolvi({"version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_THAT(result.out,
              ::testing::MatchesRegex("zolvi version 0\\.0\\.5 \\(built at [^)\n]+\\)\n"
                                      "Orvel Supabase Edge Functions Management Tool\n"));
}

}  // namespace
