// `zolvi download` from zolvi-instance with no `deno` on the search path: a
// function deployed with zolvi comes back as the same files, byte for byte,
// those that are no UTF-8 text included.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_expectations.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunOptions;
using testsupport::runZolvi;
using testsupport::TempDir;

constexpr char kKey[] = "instance-e2e-key";

// A run against the instance at `url` from the project folder `cwd`, with a
// search path without Deno.
RunOptions instanceOptions(const std::string& url, const std::string& cwd) {
  return {{"SUPABASE_API_URL=" + url, std::string("SUPABASE_API_KEY=") + kKey,
           "PATH=" + testsupport::searchPathWithoutDeno()},
          cwd,
          ""};
}

TEST(DownloadFromInstance, GivesBackTheFilesThatWereDeployed) {
  TempDir project;
  const std::map<std::string, std::string> sources{
      {"functions/greet/index.ts",
       "import { shout } from \"./lib/deep/shout.ts\";\nimport { cors } from "
       "\"../_shared/cors.ts\";\nDeno.serve(() => new Response(shout(\"grüße\"), cors));\n"},
      {"functions/greet/lib/deep/shout.ts",
       "export const shout = (s: string) => `${s.toUpperCase()}!\\n\"quoted\" 😀`;\n"},
      {"functions/greet/empty.js", ""},
      {"functions/greet/latin1.js", "// caf\xe9 in Latin-1\n"},
      {"functions/_shared/cors.ts", "export const cors = { headers: {} };\n"},
  };
  for (const auto& [name, content] : sources) project.write("supabase/" + name, content);
  TempDir data;
  auto instance = testsupport::InstanceProcess::start({data.str(), kKey, {}});
  ASSERT_TRUE(instance) << instance.error().message;
  const RunOptions options = instanceOptions((*instance)->url(), project.str());

  const auto deployed = runZolvi({"deploy", "greet"}, options);
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out;
  const auto downloaded = runZolvi({"download", "-s", "greet", "-o", "back"}, options);
  EXPECT_EQ(downloaded.exitCode, 0) << downloaded.out;
  EXPECT_EQ(downloaded.out,
            "📥 Downloading function: greet\n"
            "\n✅ Successfully downloaded 5 file(s):\n\n"
            "   ✓ /empty.js (0 bytes)\n"
            "   ✓ /index.ts (144 bytes)\n"
            "   ✓ /latin1.js (19 bytes)\n"
            "   ✓ /lib/deep/shout.ts (74 bytes)\n"
            "   ✓ /_shared/cors.ts (37 bytes)\n"
            "\n📁 Files saved to: " +
                testsupport::shownPath("back/greet") + "\n");
  const fs::path back = project.path() / "back/greet";
  EXPECT_EQ(readFile(back / "index.ts"), sources.at("functions/greet/index.ts"));
  EXPECT_EQ(readFile(back / "lib/deep/shout.ts"), sources.at("functions/greet/lib/deep/shout.ts"));
  EXPECT_EQ(readFile(back / "empty.js"), "");
  EXPECT_EQ(readFile(back / "latin1.js"), sources.at("functions/greet/latin1.js"));
  EXPECT_EQ(readFile(back / "_shared/cors.ts"), sources.at("functions/_shared/cors.ts"));
}

// Deploys `files` (names below the function's folder) as the function
// `slug` and downloads it again: the same names with the same bytes, and no
// other file.
void expectRoundTrip(const std::string& slug, const std::map<std::string, std::string>& files) {
  TempDir project;
  for (const auto& [name, content] : files) {
    project.write("supabase/functions/" + slug + "/" + name, content);
  }
  TempDir data;
  auto instance = testsupport::InstanceProcess::start({data.str(), kKey, {}});
  ASSERT_TRUE(instance) << instance.error().message;
  const RunOptions options = instanceOptions((*instance)->url(), project.str());
  const auto deployed = runZolvi({"deploy", slug}, options);
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out;
  const auto downloaded = runZolvi({"download", "-s", slug, "-o", "back"}, options);
  EXPECT_EQ(downloaded.exitCode, 0) << downloaded.out;
  std::map<std::string, std::string> back;
  const fs::path folder = project.path() / "back" / slug;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      back[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
  }
  EXPECT_EQ(back, files) << downloaded.out;
}

TEST(DownloadFromInstance, NamesThatAFileUrlEscapesComeBackAsDeployed) {
  // Windows file names cannot hold "?" (windows_expectations.hpp).
  const std::string odd =
      testsupport::testsWindowsBuild() ? "héllo wörld/ünï #1.ts" : "héllo wörld/ünï #1?.ts";
  expectRoundTrip("odd", {{"index.ts", "import \"./my file.ts\";\n"},
                          {"my file.ts", "export const a = 1;\n"},
                          {odd, "export const b = \"é\";\n"}});
}

// The instance writes "%" as "%25" in its file URLs, as bundlers do, so a
// name holding one, or what looks like an escape, comes back as it was.
TEST(DownloadFromInstance, NamesWithPercentComeBackAsDeployed) {
  expectRoundTrip("percent", {{"index.ts", "export {};\n"},
                              {"100%.ts", "export const c = 1;\n"},
                              {"a%20b/%zz.ts", "export const d = 1;\n"}});
}

}  // namespace
