// The Windows rules of the environment: drive-letter paths, ";" in PATH,
// TMP/TEMP for the temporary folder, and names without regard to case.

#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Environment;

TEST(WindowsEnvironment, ResolvesAgainstTheWorkingDirectoryOnlyWhatIsRelative) {
  const Environment env({}, "C:\\work");
  // A drive with a slash of either kind, a share and a path from the root come back unchanged.
  // "C:x" has a drive but no slash after it, so it counts as relative and is appended whole.
  const struct {
    std::string path;
    std::string resolved;
  } cases[] = {
      {"C:\\x", "C:\\x"},       {"d:/x", "d:/x"},       {"\\\\server\\share", "\\\\server\\share"},
      {"\\x", "\\x"},           {"fn", "C:\\work\\fn"}, {"a/b", "C:\\work\\a/b"},
      {"C:x", "C:\\work\\C:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(env.resolve(c.path), c.resolved) << c.path;
  // A working directory that ends in a backslash gets no second one.
  EXPECT_EQ(Environment({}, "C:\\").resolve("fn"), "C:\\fn");
}

TEST(WindowsEnvironment, ReadsNamesWithoutRegardToCase) {
  const Environment env({"Path=C:\\bin", "SUPABASE_API_KEY=k"}, "C:\\");
  EXPECT_EQ(env.get("PATH"), "C:\\bin");
  EXPECT_EQ(env.get("supabase_api_key"), "k");
  // The whole name must match: "PAT" is only the beginning of "Path".
  EXPECT_EQ(env.get("PAT"), std::nullopt);
}

TEST(WindowsEnvironment, SplitsTheSearchPathAtSemicolons) {
  // Of the four parts, the empty one is dropped and "tools" is resolved against the working
  // directory; the blank and the closing backslash of the last stay.
  const Environment env({"PATH=C:\\bin;;tools;D:\\x y\\"}, "C:\\work");
  EXPECT_EQ(env.searchPath(),
            (std::vector<std::string>{"C:\\bin", "C:\\work\\tools", "D:\\x y\\"}));
  EXPECT_TRUE(Environment({}, "C:\\").searchPath().empty());
}

TEST(WindowsEnvironment, TakesTheTemporaryFolderInTheOrderWindowsDoes) {
  // TMP wins although TEMP stands first in the list.
  EXPECT_EQ(Environment({"TEMP=C:\\t2", "TMP=C:\\t1"}, "C:\\").tempDirectory(), "C:\\t1");
  // An empty TMP counts as not set, so the search goes on to TEMP.
  EXPECT_EQ(Environment({"TMP=", "TEMP=C:\\t2"}, "C:\\").tempDirectory(), "C:\\t2");
  EXPECT_EQ(Environment({"USERPROFILE=C:\\Users\\me"}, "C:\\").tempDirectory(), "C:\\Users\\me");
  EXPECT_EQ(Environment({"SystemRoot=C:\\Windows"}, "C:\\").tempDirectory(), "C:\\Windows");
  EXPECT_EQ(Environment({"USERPROFILE=C:\\Users\\me"}, "C:\\").homeDirectory(), "C:\\Users\\me");
}

TEST(WindowsEnvironment, CurrentHoldsTheProcesssVariablesAndFolder) {
  const Environment env = Environment::current();
  EXPECT_TRUE(env.get("SystemRoot").has_value());
  // The shortest folder with a drive letter, "C:\", has three characters.
  EXPECT_GE(env.workingDirectory().size(), 3U);
  EXPECT_EQ(env.workingDirectory()[1], ':');
}

}  // namespace
