// The built `zolvi deploy` against a loopback server: one upload and one
// failure. The rest runs in-process (tests/cmd/deploy_test.cpp).

#include <gtest/gtest.h>

#include <map>

#include "support/deploy_project.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_expectations.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::jsonReply;
using testsupport::RunOptions;
using testsupport::runZolvi;
using testsupport::TempDir;

using testsupport::inProject;
using testsupport::kDeployPath;

// Covers a whole upload: which files are picked up, what the user sees, and the exact form of the
// request. Without a config.toml, the entrypoint is index.ts and JWT verification is on.
TEST(DeployCommand, UploadsFunctionAndSharedFiles) {
  TempDir project;
  project.write("supabase/functions/hello-world/index.ts", "import '../_shared/cors.ts';\n");
  project.write("supabase/functions/hello-world/lib/util.ts", "export const x = 1;\n");
  project.write("supabase/functions/hello-world/deno.json", "{}");
  project.write("supabase/functions/hello-world/README.md", "not uploaded");
  project.write("supabase/functions/_shared/cors.ts", "export const cors = {};");
  // An empty file still counts: it is listed with 0 bytes and sent as a part of its own.
  project.write("supabase/functions/_shared/utils/a.js", "");
  FakeServer server;
  server.setReply(jsonReply(201, R"({"slug":"hello-world","version":1,"id":"x"})"));

  const auto result = runZolvi({"deploy", "hello-world"}, inProject(project, server));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // The 5 files are three of the function's own and two shared ones; README.md is left out. Shared
  // files come last, named relative to the function's folder, hence "../_shared/". The response is
  // printed with its keys sorted: the server sends slug, version, id, and the screen shows id,
  // slug, version.
  EXPECT_EQ(result.out,
            testsupport::shownPaths(
                "📁 Loading directory: supabase/functions/hello-world\n"
                "📁 Loading shared directory: supabase/functions/_shared\n"
                "✅ Loaded 2 shared file(s)\n"
                "✅ Loaded 5 file(s)\n"
                "   - deno.json (2 bytes)\n"
                "   - index.ts (29 bytes)\n"
                "   - lib/util.ts (20 bytes)\n"
                "   - ../_shared/cors.ts (23 bytes)\n"
                "   - ../_shared/utils/a.js (0 bytes)\n"
                "\n"
                "📋 Deploy Configuration:\n"
                "   Slug: hello-world\n"
                "   Name: hello-world\n"
                "   Entrypoint: index.ts\n"
                "   Verify JWT: true\n"
                "\n"
                "⏳ Deploying...\n"
                "✅ Deploy successful!\n"
                "\n"
                "Response status code: 201\n"
                "Response content:\n"
                "{\n  \"id\": \"x\",\n  \"slug\": \"hello-world\",\n  \"version\": 1\n}\n"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kDeployPath + "hello-world");
  EXPECT_EQ(request.header("apiKey"), "deploy-key");
  // Only the start is compared, since the boundary is not fixed by the test.
  EXPECT_TRUE(request.header("Content-Type").starts_with("multipart/form-data; boundary="));
  // The body's size is announced up front, so the upload is not chunked. Without an Expect header,
  // the client does not ask for an interim answer before it sends the body.
  EXPECT_FALSE(request.header("Content-Length").empty());
  EXPECT_FALSE(request.hasHeader("Transfer-Encoding"));
  EXPECT_FALSE(request.hasHeader("Expect"));

  auto parts = request.partsByName();
  // Seven parts are the slug, the metadata and the 5 files. The count comes first because the []
  // lookups below would quietly add a missing name as an empty part.
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts["slug"].content, "hello-world");
  EXPECT_EQ(parts["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"hello-world","verify_jwt":true})");
  EXPECT_EQ(parts["index.ts"].filename, "index.ts");
  EXPECT_EQ(parts["index.ts"].content_type, "application/octet-stream");
  EXPECT_EQ(parts["index.ts"].content, "import '../_shared/cors.ts';\n");
  EXPECT_EQ(parts["lib/util.ts"].content, "export const x = 1;\n");
  EXPECT_EQ(parts["../_shared/cors.ts"].content, "export const cors = {};");
  // The file name keeps its whole relative path, "../" included, and is not cut down to "a.js";
  // the path is what places the file beside the function's folder.
  EXPECT_EQ(parts["../_shared/utils/a.js"].filename, "../_shared/utils/a.js");
}

TEST(DeployCommand, UnreachableInstance) {
  TempDir project;
  project.write("supabase/functions/fn/index.ts", "");
  const testsupport::RefusedPort refused;
  const std::string url = refused.url();
  const auto result =
      runZolvi({"deploy", "fn"},
               RunOptions{{"SUPABASE_API_URL=" + url, "SUPABASE_API_KEY=k"}, project.str(), ""});
  EXPECT_EQ(result.exitCode, 1);
  // The wording after the prefix is left open, so the output passes with or without a reason
  // behind it.
  EXPECT_TRUE(result.out.ends_with("⏳ Deploying...\n❌ Deploy failed: request failed: ") ||
              result.out.find("⏳ Deploying...\n❌ Deploy failed: request failed: ") !=
                  std::string::npos)
      << result.out;
}

// The built binary over a project of two functions, one of them configured in
// supabase/config.toml and one refused by the instance.
TEST(DeployCommand, AllFunctionsWithTheProjectFile) {
  TempDir project;
  project.write("supabase/functions/hook/handler.ts", "");
  project.write("supabase/functions/refused/index.ts", "");
  // The hook function has no index.ts, so it depends on the entrypoint given here. That path is
  // relative to the supabase folder, and the metadata checked below carries it relative to the
  // function's folder, as "handler.ts". The import_map line is there to draw the warning.
  project.write(
      "supabase/config.toml",
      "[functions.hook]\nverify_jwt = false\nentrypoint = \"./functions/hook/handler.ts\"\n"
      "import_map = \"./import_map.json\"\n");
  // The reply depends on the path: 500 for the function named refused, 200 for the other.
  FakeServer server([](const testsupport::RecordedRequest& request) {
    return jsonReply(request.target == kDeployPath + "refused" ? 500 : 200, "{}");
  });
  const auto result = runZolvi({"deploy", "--all"}, inProject(project, server));
  // One failed function is enough for exit status 1, even though the other was deployed.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "Warning: supabase/config.toml: functions.hook.import_map is not applied; zolvi "
            "uploads the function's own deno.json\n");
  EXPECT_TRUE(result.out.starts_with("\n[1/2] Deploying: hook\n")) << result.out;
  EXPECT_NE(result.out.find("\n[2/2] Deploying: refused\n"), std::string::npos) << result.out;
  EXPECT_TRUE(
      result.out.ends_with("\n⚠️  Deploy partially completed\n\n📋 Deploy Details:\n"
                           "   Total: 2 function(s)\n   Successful: 1\n   Failed: 1\n\n"
                           "❌ Failed to deploy:\n   - refused\n"))
      << result.out;
  const auto requests = server.requests();
  // Exactly two requests also means that the 500 was not followed by another try. The first
  // belongs to hook, matching the [1/2] on the screen.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].partsByName()["metadata"].content,
            R"({"entrypoint_path":"handler.ts","name":"hook","verify_jwt":false})");
}

}  // namespace
