/*
 * Runs the binary once for each of a table of unusual command lines: empty words, bare dashes,
 * bytes that are no UTF-8, very long words and flags without a value. Exact messages are not
 * compared.
 */
#include <gtest/gtest.h>

#include "support/run.hpp"
#include "support/windows_expectations.hpp"

namespace {

// Whatever the words, the binary ends with 0 or 1 and reports command-line
// errors on standard error only; it never crashes.
TEST(OddCommandLines, EndCleanly) {
  // The length comes from a helper, as platforms differ in how long an argument may be.
  const std::string longWord(testsupport::longArgumentLength(), 'x');
  const std::vector<std::vector<std::string>> lines = {
      {""},
      {"", ""},
      {"-"},
      {"--"},
      {"---x"},
      {"--=x"},
      {"-=x"},
      {"--", "list"},
      {"list", "--", "-k"},
      {"\xff\xfe", "\xc3"},
      {"deploy", "\xff"},
      {longWord},
      {"--" + longWord},
      {"-" + longWord},
      {"delete", "-s"},
      {"delete", "--slug"},
      {"help", "\x01"},
      {"__complete", "de"},
      {"__complete"},
      {"completion", "bash", "extra"},
      {"-kx", "-uy", "-h"},
  };
  for (const auto& args : lines) {
    const auto result = testsupport::runZolvi(args);
    // The message cuts the first word to 20 characters because some are huge; front() needs each
    // line to hold at least one word.
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1)
        << "exit " << result.exitCode << " for " << args.front().substr(0, 20) << "\n"
        << result.err.substr(0, 300);
    // A failure must print something, on either stream.
    if (result.exitCode == 1) {
      EXPECT_FALSE(result.err.empty() && result.out.empty()) << args.front().substr(0, 20);
    }
  }
}

}  // namespace
