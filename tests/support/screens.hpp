#pragma once

// Screens of zolvi's command line, character for character, shared by the
// in-process tests of the command tree and the tests of the built binary.

#include <regex>
#include <string>
#include <string_view>

namespace testsupport {

inline const std::string kRootDescription =
    "A command-line tool for managing Supabase Edge Functions.\n"
    "\n"
    "Supports deploying and deleting Edge Functions with flexible configuration options.\n"
    "\n";

inline const std::string kRootUsage =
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

inline const std::string kGlobalFlags =
    "Global Flags:\n"
    "  -k, --key string   Supabase API Key\n"
    "  -u, --url string   Supabase API URL\n";

inline const std::string kDeleteUsage =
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
    "\n" +
    kGlobalFlags;

// Standard error of `zolvi lis`: the suggestion travels with the message, so
// it comes twice.
inline const std::string kListTypoError =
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
    "\n";

// Standard output of `zolvi version` as a regular expression: the version is
// the build's own (project(VERSION) in CMakeLists.txt), the date any.
inline const std::string kVersionPattern = [] {
  std::string version;
  for (const char c : std::string_view(ZOLVI_VERSION)) {
    if (c == '.') version += '\\';
    version += c;
  }
  return "zolvi version " + version +
         " \\(built at [^)\n]+\\)\n"
         "Orvel Supabase Edge Functions Management Tool\n";
}();

// Whether `out` is that screen. Read by std::regex: GoogleTest's own
// expressions are a bare subset on Windows, without "[^...]".
inline bool isVersionScreen(const std::string& out) {
  return std::regex_match(out, std::regex(kVersionPattern));
}

}  // namespace testsupport
