// `zolvi sync` between two zolvi-instance processes with no `deno` on the
// search path: what was deployed to the first instance is deployed to the
// second, and comes back from it as the same files, those that are no UTF-8
// text included.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::InstanceProcess;
using testsupport::readFile;
using testsupport::RunOptions;
using testsupport::runZolvi;
using testsupport::TempDir;

// The two keys differ, so a command that mixes up source and target is refused instead of passing
// by accident.
constexpr char kSourceKey[] = "sync-source-key-3e8d";
constexpr char kTargetKey[] = "sync-target-key-71b0";
// E9 would open a three-byte UTF-8 sequence, but a space follows it, so the text is not valid
// UTF-8. Any conversion on the way would change the byte.
const std::string kLatin1 = "// caf\xe9 in Latin-1\n";

// A run against the instance at `url` with `key`, from the project folder
// `cwd`, with a search path without Deno.
RunOptions instanceOptions(const std::string& url, const std::string& key, const std::string& cwd) {
  // The search path is replaced as well, so a deploy, sync or download that needed Deno would not
  // find it.
  return {{"SUPABASE_API_URL=" + url, "SUPABASE_API_KEY=" + key,
           "PATH=" + testsupport::searchPathWithoutDeno()},
          cwd,
          ""};
}

// Deploys two functions to the source, syncs them to an empty target, then lists and downloads
// from the target. The comparison at the end is with the text written at the start, so a loss at
// any stage shows up.
TEST(SyncBetweenInstances, CopiesEveryFunctionToTheOtherInstance) {
  TempDir project;
  // `greet` imports a file of its own folder and one of `_shared`; `latin1.js` is imported by
  // nothing and must travel all the same. The paths double as keys for the comparison at the end.
  const std::map<std::string, std::string> sources{
      {"functions/greet/index.ts",
       "import { cors } from \"../_shared/cors.ts\";\nimport { shout } from "
       "\"./lib/shout.ts\";\nDeno.serve(() => new Response(shout(\"grüße\"), cors));\n"},
      {"functions/greet/lib/shout.ts", "export const shout = (s: string) => `${s}! 😀`;\n"},
      {"functions/greet/lib/latin1.js", kLatin1},
      {"functions/_shared/cors.ts", "export const cors = { headers: {} };\n"},
      {"functions/api/index.ts", "Deno.serve(() => new Response(\"api\"));\n"},
  };
  for (const auto& [name, content] : sources) project.write("supabase/" + name, content);
  // Separate data folders keep the stores apart: what the target lists can have come only through
  // sync.
  TempDir sourceData;
  TempDir targetData;
  auto source = InstanceProcess::start({sourceData.str(), kSourceKey, {}});
  ASSERT_TRUE(source) << source.error().message;
  auto target = InstanceProcess::start({targetData.str(), kTargetKey, {}});
  ASSERT_TRUE(target) << target.error().message;
  // Both option sets use the same project folder and differ in URL and key, so the choice of
  // options decides which instance a command talks to.
  const RunOptions toSource = instanceOptions((*source)->url(), kSourceKey, project.str());
  const RunOptions toTarget = instanceOptions((*target)->url(), kTargetKey, project.str());
  ASSERT_EQ(runZolvi({"deploy", "greet"}, toSource).exitCode, 0);
  ASSERT_EQ(runZolvi({"deploy", "api"}, toSource).exitCode, 0);

  // The environment points the instance commands at the target: sync must
  // not take its keys or URLs from there.
  const std::string sourceUrl = (*source)->url();
  const std::string targetUrl = (*target)->url();
  const auto synced = runZolvi({"sync", "--all", "--source-key", kSourceKey, "--source-url",
                                sourceUrl, "--target-key", kTargetKey, "--target-url", targetUrl},
                               toTarget);
  EXPECT_EQ(synced.exitCode, 0);
  EXPECT_EQ(synced.err, "");
  // `api` comes before `greet` although it was deployed second. The counts include the shared
  // folder: `api` has its index.ts and _shared/cors.ts, which makes 2 although it does not import
  // the latter; `greet` has index.ts, two files in lib and the shared one, which makes 4.
  EXPECT_EQ(synced.out,
            "🔄 Starting Edge Functions sync\n"
            "   Source: " +
                sourceUrl +
                "\n"
                "   Target: " +
                targetUrl +
                "\n\n"
                "📋 Step 1/3: Getting all functions list from source...\n"
                "✅ Found 2 function(s):\n"
                "   - api\n"
                "   - greet\n"
                "\n📥 Step 2/3: Downloading functions from source...\n"
                "\n[1/2] Downloading: api\n"
                "✅ Download successful (2 file(s))\n"
                "\n[2/2] Downloading: greet\n"
                "✅ Download successful (4 file(s))\n"
                "\n✅ Successfully downloaded 2/2 function(s)\n"
                "\n📤 Step 3/3: Deploying to target instance...\n"
                "\n[1/2] Deploying: api\n"
                "✅ Deploy successful\n"
                "\n[2/2] Deploying: greet\n"
                "✅ Deploy successful\n"
                "\n==================================================\n"
                "🎉 Sync completed!\n"
                "\n📋 Sync Details:\n"
                "   Total: 2 function(s)\n"
                "   Successful: 2\n"
                "   Failed: 0\n"
                "\n   Source: " +
                sourceUrl +
                "\n"
                "   Target: " +
                targetUrl + "\n");

  // Asks the target itself, so the success lines printed by sync are not taken at their word.
  const auto listed = runZolvi({"list"}, toTarget);
  EXPECT_EQ(listed.exitCode, 0) << listed.out;
  EXPECT_NE(listed.out.find("✅ Found 2 function(s):"), std::string::npos) << listed.out;
  // No name was given at the deploy, so the name equals the slug, and sync must carry that over.
  for (const char* slug : {"api", "greet"}) {
    EXPECT_NE(listed.out.find(std::string("  Slug:           ") + slug +
                              "\n  Name:           " + slug + "\n"),
              std::string::npos)
        << listed.out;
  }
  EXPECT_NE(listed.out.find("  Entrypoint:     index.ts\n  Verify JWT:     true\n"),
            std::string::npos)
      << listed.out;

  // Back from the target: the files deployed to the source, byte for byte.
  const auto downloaded = runZolvi({"download", "-s", "greet", "-o", "back"}, toTarget);
  ASSERT_EQ(downloaded.exitCode, 0) << downloaded.out;
  const fs::path back = project.path() / "back/greet";
  EXPECT_EQ(readFile(back / "index.ts"), sources.at("functions/greet/index.ts"));
  EXPECT_EQ(readFile(back / "lib/shout.ts"), sources.at("functions/greet/lib/shout.ts"));
  EXPECT_EQ(readFile(back / "lib/latin1.js"), kLatin1);
  // The shared file comes back inside the folder of the function, not beside it as in the project:
  // functions/_shared/cors.ts is now back/greet/_shared/cors.ts.
  EXPECT_EQ(readFile(back / "_shared/cors.ts"), sources.at("functions/_shared/cors.ts"));
}

}  // namespace
