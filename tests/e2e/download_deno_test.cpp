// `zolvi download` with the real Deno and the real eszip parser package: a
// function deployed with zolvi to zolvi-instance comes back as the same
// files, and bytes that are no bundle end in the script's diagnostics.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/deno.hpp"
#include "support/fake_server.hpp"
#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::denoRunOptions;
using testsupport::readFile;
using testsupport::RunOptions;
using testsupport::runZolvi;
using testsupport::TempDir;

// The instance is started with this key and the tool runs with the same one, so the deploy and the
// download are both accepted. The test against the fake server reuses it.
constexpr char kKey[] = "deno-e2e-key";

TEST(DownloadWithDeno, GivesBackTheFilesThatWereDeployed) {
  // A text other than "" ends the test here and is shown as the reason, before a folder or process
  // is created.
  ASSERT_EQ(testsupport::denoProblem(), "");
  TempDir project;
  // The keys are paths below supabase/. The contents cover what a round trip could damage: letters
  // outside ASCII, quotes, a backslash escape, an emoji, a file of no bytes, and a shared file
  // that lies beside the function's folder instead of in it.
  const std::map<std::string, std::string> sources{
      {"functions/greet/index.ts",
       "import { shout } from \"./lib/deep/shout.ts\";\nimport { cors } from "
       "\"../_shared/cors.ts\";\nDeno.serve(() => new Response(shout(\"grüße\"), cors));\n"},
      {"functions/greet/lib/deep/shout.ts",
       "export const shout = (s: string) => `${s.toUpperCase()}!\\n\"quoted\" 😀`;\n"},
      {"functions/greet/empty.js", ""},
      {"functions/_shared/cors.ts", "export const cors = { headers: {} };\n"},
  };
  for (const auto& [name, content] : sources) project.write("supabase/" + name, content);
  // Declared before the instance and so destroyed after it: the process object goes first, then
  // the folder it was started on.
  TempDir data;
  auto instance = testsupport::InstanceProcess::start({data.str(), kKey, {}});
  ASSERT_TRUE(instance) << instance.error().message;
  TempDir tmp;
  const RunOptions options = denoRunOptions((*instance)->url(), kKey, tmp.str(), project.str());

  const auto deployed = runZolvi({"deploy", "greet"}, options);
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out;
  // The relative "back" is resolved against the project folder, which is where the files are read
  // from below.
  const auto downloaded = runZolvi({"download", "-s", "greet", "-o", "back"}, options);
  EXPECT_EQ(downloaded.exitCode, 0) << downloaded.out;
  // The sizes count bytes, not characters: index.ts has 142 characters but 144 bytes, as "ü" and
  // "ß" take two each, and the emoji in shout.ts adds four to reach 74.
  EXPECT_EQ(downloaded.out,
            "📥 Downloading function: greet\n"
            "\n✅ Successfully downloaded 4 file(s):\n\n"
            "   ✓ /empty.js (0 bytes)\n"
            "   ✓ /index.ts (144 bytes)\n"
            "   ✓ /lib/deep/shout.ts (74 bytes)\n"
            "   ✓ /_shared/cors.ts (37 bytes)\n"
            "\n📁 Files saved to: back/greet\n");
  // The shared file was deployed from functions/_shared, beside greet, but comes back inside the
  // function's own folder, as back/greet/_shared/cors.ts.
  const fs::path back = project.path() / "back/greet";
  EXPECT_EQ(readFile(back / "index.ts"), sources.at("functions/greet/index.ts"));
  EXPECT_EQ(readFile(back / "lib/deep/shout.ts"), sources.at("functions/greet/lib/deep/shout.ts"));
  EXPECT_EQ(readFile(back / "empty.js"), "");
  EXPECT_EQ(readFile(back / "_shared/cors.ts"), sources.at("functions/_shared/cors.ts"));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Deploys `files` (names below the function's folder) as the function
// `slug` and downloads it again: the same names with the same bytes, and no
// other file.
void expectRoundTrip(const std::string& slug, const std::map<std::string, std::string>& files) {
  // A failed assertion in a helper returns from the helper alone and not from the test. The
  // callers do nothing after this call, so no later step runs on a half-made setup.
  ASSERT_EQ(testsupport::denoProblem(), "");
  TempDir project;
  for (const auto& [name, content] : files) {
    project.write("supabase/functions/" + slug + "/" + name, content);
  }
  TempDir data;
  auto instance = testsupport::InstanceProcess::start({data.str(), kKey, {}});
  ASSERT_TRUE(instance) << instance.error().message;
  TempDir tmp;
  const RunOptions options = denoRunOptions((*instance)->url(), kKey, tmp.str(), project.str());
  const auto deployed = runZolvi({"deploy", slug}, options);
  ASSERT_EQ(deployed.exitCode, 0) << deployed.out;
  const auto downloaded = runZolvi({"download", "-s", slug, "-o", "back"}, options);
  EXPECT_EQ(downloaded.exitCode, 0) << downloaded.out;
  // Collecting what is on disk into a map of the same shape as `files` lets one comparison catch a
  // lost file, an extra one and changed bytes.
  std::map<std::string, std::string> back;
  const fs::path folder = project.path() / "back" / slug;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Keys are taken relative to the function's folder, so back/odd/my file.ts becomes "my
      // file.ts" and can match the name it was deployed under.
      back[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
  }
  EXPECT_EQ(back, files) << downloaded.out;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(DownloadWithDeno, NamesThatAFileUrlEscapesComeBackAsDeployed) {
  // Space, "#", "?" and letters outside ASCII must be escaped in a URL; a bare "#" or "?" would
  // end the path there. The third file is imported by nobody and must come back all the same.
  expectRoundTrip("odd", {{"index.ts", "import \"./my file.ts\";\n"},
                          {"my file.ts", "export const a = 1;\n"},
                          {"héllo wörld/ünï #1?.ts", "export const b = \"é\";\n"}});
}

// The instance writes "%" as "%25" in its file URLs, as bundlers do, so a
// name holding one, or what looks like an escape, comes back as it was.
TEST(DownloadWithDeno, NamesWithPercentComeBackAsDeployed) {
  // "a%20b/%zz.ts" travels as "a%2520b/%25zz.ts", and decoding that once restores it. Decoding
  // twice would turn the folder into "a b", and "%zz" is no valid escape at all.
  expectRoundTrip("percent", {{"index.ts", "export {};\n"},
                              {"100%.ts", "export const c = 1;\n"},
                              {"a%20b/%zz.ts", "export const d = 1;\n"}});
}

TEST(DownloadWithDeno, BytesThatAreNoBundleEndInTheScriptsDiagnostics) {
  ASSERT_EQ(testsupport::denoProblem(), "");
  testsupport::FakeServer server;
  // The download itself succeeds, so the failure comes from the parser script and not from the
  // HTTP request.
  server.setReply(testsupport::bundleReply("these bytes are no eszip archive"));
  TempDir tmp;
  TempDir project;
  const auto result = runZolvi({"download", "-s", "broken"},
                               denoRunOptions(server.url(), kKey, tmp.str(), project.str()));
  EXPECT_EQ(result.exitCode, 1);
  // The comparison stops behind "Stderr: " because what Deno itself prints there before the
  // script's lines is not fixed.
  const std::string prefix =
      "📥 Downloading function: broken\n❌ Download failed: failed to parse eszip: failed to "
      "execute eszip parsing: exit status 1\nStderr: ";
  ASSERT_TRUE(result.out.starts_with(prefix)) << result.out;
  // The script's three lines, in order, each at the start of a line.
  std::size_t at = 0;
  // The leading newline ties a match to the start of a line. Searching on from the last match
  // enforces the order, since the same lines in another order would leave one of them unfound.
  for (const char* line : {"\nError parsing bytes:", "\nError in parseEszip:", "\nFatal error:"}) {
    at = result.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " missing from:\n" << result.out;
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // No -o is given here, so a folder for the function would show up directly in the project.
  EXPECT_TRUE(fs::is_empty(project.path()));
}

}  // namespace
