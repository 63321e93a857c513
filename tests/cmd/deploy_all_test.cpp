// `zolvi deploy --all` and the project's supabase/config.toml, in-process
// against a loopback server.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "cmd/in_process.hpp"
#include "support/deploy_project.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_expectations.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::jsonReply;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::runCommand;
using testsupport::TempDir;

using testsupport::inProject;
using testsupport::kDeployPath;

// Deploys of `failing` are refused; every other one succeeds.
Reply answer(const RecordedRequest& request, const std::string& failing) {
  // The whole target is compared, so an empty `failing` matches just the deploy path with no slug
  // after it, and a request that names a function gets the 201.
  if (request.target == kDeployPath + failing) return jsonReply(500, R"({"error":"boom"})");
  return jsonReply(201, R"({"id":"x"})");
}

// The metadata part of each deploy request, by slug.
std::map<std::string, nlohmann::json> sentMetadata(const FakeServer& server) {
  std::map<std::string, nlohmann::json> sent;
  for (const auto& request : server.requests()) {
    const std::string slug = request.target.substr(kDeployPath.size());
    // A later request for the same slug overwrites the earlier one, so the size of the map counts
    // distinct functions, not requests. The slug keeps any percent-encoding of the target.
    sent[slug] = nlohmann::json::parse(request.partsByName()["metadata"].content);
  }
  return sent;
}

// A project of deployable, skipped and failing folders: the batch prints, for
// each function it deploys, a header and then exactly what `deploy <name>`
// prints, and a summary that lists failures and skips.
TEST(DeployAll, DeploysEveryFunctionFolderAndSummarises) {
  TempDir project;
  // _shared, the dot folder and the loose plain.ts are no functions: they appear neither among the
  // deploys nor in the skip list. docs, noentry and off do count as function folders and are
  // skipped, each for a different reason.
  project.write("supabase/functions/_shared/cors.ts", "cors");
  project.write("supabase/functions/.hidden/index.ts", "");
  project.write("supabase/functions/plain.ts", "");
  project.write("supabase/functions/alpha/index.ts", "a");
  project.write("supabase/functions/broken/index.ts", "b");
  project.write("supabase/functions/docs/README.md", "");
  project.write("supabase/functions/noentry/main.ts", "");
  project.write("supabase/functions/off/index.ts", "");
  project.write("supabase/functions/zeta/api/index.ts", "z");
  project.write("supabase/config.toml", "[functions.off]\nenabled = false\n");
  FakeServer server([](const RecordedRequest& request) { return answer(request, "broken"); });

  const auto all = runCommand({"deploy", "--all"}, inProject(project, server));
  EXPECT_EQ(all.exitCode, 1);
  // Requests for alpha, broken and zeta show that the batch goes on after the refusal of broken
  // and that skipped folders send nothing.
  EXPECT_EQ(server.requests().size(), 3u);

  // The expected text is built from real single deploys, so a change to what one deploy prints
  // needs no edit here; the headers and the summary are spelled out.
  std::string expected;
  const std::vector<std::string> deployed = {"alpha", "broken", "zeta"};
  for (std::size_t i = 0; i < deployed.size(); ++i) {
    // A separate server for each single deploy keeps the requests recorded by `server` down to
    // those of the batch.
    FakeServer single([](const RecordedRequest& request) { return answer(request, "broken"); });
    const auto alone = runCommand({"deploy", deployed[i]}, inProject(project, single));
    EXPECT_EQ(alone.exitCode, deployed[i] == "broken" ? 1 : 0);
    // Headers count from one over the deployable functions alone: i = 1 gives "[2/3] Deploying:
    // broken", with the skipped folders left out of the 3.
    expected += "\n[" + std::to_string(i + 1) + "/3] Deploying: " + deployed[i] + "\n" + alone.out;
  }
  // Total is the sum of successful and failed deploys, 2 + 1 = 3, and leaves out the three skipped
  // folders.
  expected +=
      "\n==================================================\n"
      "⚠️  Deploy partially completed\n"
      "\n📋 Deploy Details:\n"
      "   Total: 3 function(s)\n"
      "   Successful: 2\n"
      "   Failed: 1\n"
      "\n❌ Failed to deploy:\n"
      "   - broken\n"
      "\n⏭️  Skipped:\n"
      "   - docs (no deployable files)\n"
      "   - noentry (no index.ts)\n"
      "   - off (enabled = false in supabase/config.toml)\n";
  EXPECT_EQ(all.out, expected);
  // The comparison above would also hold if both kinds of run dropped the shared file, so its line
  // is checked by itself; "cors" is 4 bytes long.
  EXPECT_NE(all.out.find("   - ../_shared/cors.ts (4 bytes)\n"), std::string::npos);
  // zeta has no index.ts at its top, so the one in api/ is its entrypoint, sent relative to the
  // function's folder.
  EXPECT_EQ(sentMetadata(server)["zeta"]["entrypoint_path"], "api/index.ts");
}

TEST(DeployAll, CompletesWithStatusZeroAndNoticesNothingToDeploy) {
  TempDir project;
  project.write("supabase/functions/one/index.ts", "");
  FakeServer server([](const RecordedRequest& request) { return answer(request, ""); });
  const auto done = runCommand({"deploy", "--all", "--no-verify-jwt"}, inProject(project, server));
  EXPECT_EQ(done.exitCode, 0) << done.out;
  // The output must end right after the counts, so no failure or skip section may follow when
  // there is nothing to list.
  EXPECT_TRUE(
      done.out.ends_with("==================================================\n"
                         "🎉 Deploy completed!\n"
                         "\n📋 Deploy Details:\n"
                         "   Total: 1 function(s)\n"
                         "   Successful: 1\n"
                         "   Failed: 0\n"))
      << done.out;
  EXPECT_EQ(sentMetadata(server)["one"]["verify_jwt"], false);

  // Four ways of having nothing to deploy: no functions folder, a shared folder alone, a loose
  // file, and a folder without deployable files. Even the last gives the one error line, with no
  // skip list.
  for (const std::string_view layout :
       {"", "supabase/functions/_shared/x.ts", "supabase/functions/a.ts",
        "supabase/functions/docs/README.md"}) {
    TempDir empty;
    if (!layout.empty()) empty.write(layout, "");
    FakeServer unused;
    const auto none = runCommand({"deploy", "--all"}, inProject(empty, unused));
    EXPECT_EQ(none.exitCode, 1) << layout;
    EXPECT_EQ(none.out, "❌ No functions found in supabase/functions\n") << layout;
    EXPECT_TRUE(unused.requests().empty());
  }
}

// The project file's table of each function: what reaches the server, and the
// lines of each deploy that it fails.
TEST(DeployConfig, FunctionTablesChooseJwtAndEntrypoint) {
  TempDir project;
  project.write("supabase/functions/hook/index.ts", "");
  project.write("supabase/functions/plain/index.ts", "");
  project.write("supabase/functions/custom/src/main.ts", "");
  project.write("supabase/functions/escape/index.ts", "");
  project.write("supabase/functions/missing/index.ts", "");
  project.write("supabase/functions/off/index.ts", "");
  project.write("supabase/functions/other/main.ts", "");
  // Entrypoints are written relative to the supabase folder. other/main.ts exists, so the escape
  // case fails for where the file lies, while none.ts would lie in the right folder but does not
  // exist.
  project.write("supabase/config.toml", R"([project]
id = "ignored"

[functions.hook]
verify_jwt = false
import_map = "./functions/hook/import_map.json"
static_files = ["./functions/hook/*.html"]
unknown = 1

[functions.custom]
entrypoint = "./functions/custom/src/main.ts"

[functions.escape]
entrypoint = "./functions/other/main.ts"

[functions.missing]
entrypoint = "./functions/missing/none.ts"

[functions.off]
enabled = false
)");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string sentEntrypoint;  // empty: nothing sent
    bool sentVerifyJwt;
    std::string outLine;  // a line of standard output
    std::string err;
  };
  // Standard error is compared as a whole, so the two warnings must come in this order, and
  // neither `unknown` nor the [project] table may add another.
  const std::string warnings =
      "Warning: supabase/config.toml: functions.hook.import_map is not applied; zolvi uploads the "
      "function's own deno.json\n"
      "Warning: supabase/config.toml: functions.hook.static_files is not applied; zolvi uploads "
      "the function's own deno.json\n";
  // Without a table, or without the key in it, verify_jwt is sent as true. A function with enabled
  // = false is left out of a batch, yet naming it, as in `deploy off`, still deploys it. In the
  // two refused cases sentVerifyJwt is a filler that is not compared.
  const Case cases[] = {
      {{"deploy", "hook"}, 0, "index.ts", false, "   Verify JWT: false\n", warnings},
      {{"deploy", "plain"}, 0, "index.ts", true, "   Verify JWT: true\n", ""},
      {{"deploy", "hook", "--no-verify-jwt"},
       0,
       "index.ts",
       false,
       "   Verify JWT: false\n",
       warnings},
      {{"deploy", "custom"}, 0, "src/main.ts", true, "   Entrypoint: src/main.ts\n", ""},
      {{"deploy", "off"}, 0, "index.ts", true, "   Slug: off\n", ""},
      {{"deploy", "escape"},
       1,
       "",
       false,
       "❌ Invalid entrypoint ./functions/other/main.ts of supabase/config.toml lies outside " +
           testsupport::shownPaths("supabase/functions/escape") + "\n",
       ""},
      {{"deploy", "missing"},
       1,
       "",
       false,
       "❌ Invalid entrypoint ./functions/missing/none.ts of supabase/config.toml is not one of "
       "the function's files\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FakeServer server([](const RecordedRequest& request) { return answer(request, ""); });
    const auto result = runCommand(c.args, inProject(project, server));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    EXPECT_NE(result.out.find(c.outLine), std::string::npos) << result.out;
    EXPECT_EQ(result.err, c.err);
    const auto sent = sentMetadata(server);
    // A refused entrypoint stops the deploy before any request. The checks further down read
    // sent.begin(), which must not be dereferenced on an empty map.
    if (c.sentEntrypoint.empty()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.begin()->second["entrypoint_path"], c.sentEntrypoint);
    EXPECT_EQ(sent.begin()->second["verify_jwt"], c.sentVerifyJwt);
  }
}

// "a.a.a..." of `parts` parts.
std::string dottedKey(std::size_t parts) {
  // Three parts give "a.a.a"; zero and one both give "a".
  std::string key = "a";
  for (std::size_t i = 1; i < parts; ++i) key += ".a";
  return key;
}

// A project file that does not read fails every deploy before any file is
// loaded, naming its line and column; without the file nothing changes.
TEST(DeployConfig, UnreadableProjectFileFailsTheDeploy) {
  struct Case {
    std::string text;
    std::string out;
  };
  // Columns count from 1 and point at the wrong value: `verify_jwt = ` takes 13 characters, so
  // "no" starts at 14. The unclosed header is reported just past its 13 characters, and the dotted
  // key gets a line but no column. Each `out` is a prefix, which lets the first case leave out the
  // parser's wording.
  const Case cases[] = {
      {"[functions.fn]\nverify_jwt = false\n\n[functions.fn\n",
       "❌ Failed to read supabase/config.toml:4:14: "},
      {"[functions.fn]\nverify_jwt = \"no\"\n",
       "❌ Failed to read supabase/config.toml:2:14: functions.fn.verify_jwt must be true or "
       "false\n"},
      {"[functions.fn]\nentrypoint = 3\n",
       "❌ Failed to read supabase/config.toml:2:14: functions.fn.entrypoint must be a string\n"},
      {"functions = 1\n",
       "❌ Failed to read supabase/config.toml:1:13: functions must be a table\n"},
      // toml++ would nest a table per part, recursively.
      {"\n[" + dottedKey(100000) + "]\n",
       "❌ Failed to read supabase/config.toml:2: more than 128 dotted parts on one line\n"},
      {"[functions]\nfn = true\n",
       "❌ Failed to read supabase/config.toml:2:6: functions.fn must be a table\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir project;
    project.write("supabase/functions/fn/index.ts", "");
    project.write("supabase/config.toml", c.text);
    // With --all, a bad table of one function is an error of the whole batch, not a failure or
    // skip of that function.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"deploy", "fn"}, std::vector<std::string>{"deploy", "--all"}}) {
      FakeServer server;
      const auto result = runCommand(args, inProject(project, server));
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
      EXPECT_EQ(result.out.find("📁"), std::string::npos) << result.out;
      EXPECT_TRUE(server.requests().empty());
    }
  }
  TempDir folder;
  folder.write("supabase/functions/fn/index.ts", "");
  // A directory in place of the file must count as a failed read, not as an absent file; the
  // message then has no line or column.
  std::filesystem::create_directories(folder.path() / "supabase" / "config.toml");
  FakeServer server;
  const auto result = runCommand({"deploy", "fn"}, inProject(folder, server));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.starts_with("❌ Failed to read supabase/config.toml: ")) << result.out;
}

}  // namespace
