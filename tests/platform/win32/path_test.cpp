// Paths of the system with "\" on Windows; names inside a function with "/".

#include "platform/path/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::path::clean;
using platform::path::cleanName;
using platform::path::join;

TEST(WindowsPath, CleansWithBothSeparatorsAndWritesBackslashes) {
  // A ".." with nothing left to cancel is kept in a relative path but dropped at a drive's root:
  // "C:\a\..\.." stays at "C:\".
  const struct {
    std::string path;
    std::string cleaned;
  } cases[] = {
      {"", "."},
      {"a/b\\c", "a\\b\\c"},
      {"./fn/", "fn"},
      {"fn\\.\\x\\..", "fn"},
      {"..\\a/../..", "..\\.."},
      {"C:\\a\\..\\..", "C:\\"},
      {"C:/x/./y/", "C:\\x\\y"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"c:rel\\..", "c:"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.path), c.cleaned) << c.path;
}

TEST(WindowsPath, JoinsWithTheSystemsSeparator) {
  EXPECT_EQ(join({"supabase", "functions", "hello"}), "supabase\\functions\\hello");
  // Empty parts are skipped, then the result is cleaned, so ".." cancels "out".
  EXPECT_EQ(join({"out", "", "../x"}), "x");
  EXPECT_EQ(join({".\\fn", "index.ts"}), "fn\\index.ts");
  // Nothing but empty parts gives an empty path, where clean("") gives ".".
  EXPECT_EQ(join({"", ""}), "");
}

TEST(WindowsPath, NamesInsideAFunctionKeepSlashesAndBackslashesAsTheyAre) {
  EXPECT_EQ(cleanName("lib//./a.ts"), "lib/a.ts");
  // The backslash is an ordinary character here: "a\b" is one part, and ".." removes all of it.
  EXPECT_EQ(cleanName("a\\b/../c"), "c");
  EXPECT_EQ(cleanName("x\\y.ts"), "x\\y.ts");
}

}  // namespace
