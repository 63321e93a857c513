// What the extraction's Deno gets on Windows: the variables Windows programs
// need besides the usual ones, and its cache where Deno for Windows keeps it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/deno_sandbox.hpp"

namespace {

using zolvi::client::denoCacheFolder;
using zolvi::client::extractionEnvironment;

TEST(WindowsDenoSandbox, FindsTheCacheInTheLocalApplicationData) {
  // A drive that does not exist: nothing of the path is resolved away.
  const platform::Environment local({"LOCALAPPDATA=Q:\\u\\Local", "HOME=Q:\\home"}, "Q:\\work");
  EXPECT_EQ(denoCacheFolder(local), "Q:\\u\\Local\\deno");
  const platform::Environment chosen({"DENO_DIR=Q:\\cache", "LOCALAPPDATA=Q:\\u\\Local"},
                                     "Q:\\work");
  EXPECT_EQ(denoCacheFolder(chosen), "Q:\\cache");
}

TEST(WindowsDenoSandbox, PassesWhatWindowsProgramsNeedAndNoKey) {
  const platform::Environment environment(
      {"Path=C:\\bin", "SystemRoot=C:\\Windows", "USERPROFILE=C:\\Users\\me",
       "LOCALAPPDATA=C:\\Users\\me\\AppData\\Local", "TEMP=C:\\t", "TMP=C:\\t", "PATHEXT=.COM;.EXE",
       "SUPABASE_API_KEY=secret", "COMSPEC=C:\\Windows\\system32\\cmd.exe"},
      "C:\\work");
  const auto entries = extractionEnvironment(environment, "C:\\cache");
  for (const std::string expected :
       {"PATH=C:\\bin", "SystemRoot=C:\\Windows", "USERPROFILE=C:\\Users\\me",
        "LOCALAPPDATA=C:\\Users\\me\\AppData\\Local", "TEMP=C:\\t", "TMP=C:\\t",
        "PATHEXT=.COM;.EXE", "DENO_DIR=C:\\cache"}) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), expected), entries.end()) << expected;
  }
  for (const std::string& entry : entries) {
    EXPECT_FALSE(entry.starts_with("SUPABASE_") || entry.starts_with("COMSPEC")) << entry;
  }
}

}  // namespace
