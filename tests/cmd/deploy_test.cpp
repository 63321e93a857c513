// `zolvi deploy` in-process against a loopback server.

#include <gtest/gtest.h>

#include <map>

#include "cmd/in_process.hpp"
#include "support/deploy_project.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_expectations.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::Reply;
using testsupport::runCommand;
using testsupport::TempDir;

using testsupport::inProject;
using testsupport::kDeployPath;

TEST(DeployCommand, FlagsChooseDirectoryNameAndJwt) {
  TempDir project;
  // Both levels hold an index.ts; the expected entrypoint is the nested api/index.ts, whose path
  // sorts before index.ts.
  project.write("custom/api/index.ts", "// api");
  project.write("custom/index.ts", "// top");
  project.write("supabase/functions/_shared/cors.ts", "never uploaded with --dir");
  FakeServer server;
  const auto result =
      runCommand({"deploy", "my fn", "-d", "custom", "-n", "Mine & <yours>", "--no-verify-jwt"},
                 inProject(project, server));
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("   Slug: my fn\n   Name: Mine & <yours>\n   Entrypoint: api/index.ts\n"
                            "   Verify JWT: false\n"),
            std::string::npos)
      << result.out;
  // The output does not mention the shared folder at all, so --dir leaves out its loading and not
  // just its upload.
  EXPECT_EQ(result.out.find("shared"), std::string::npos);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The slug is printed as typed but percent-encoded in the request target, where its space
  // becomes %20.
  EXPECT_EQ(requests[0].target, kDeployPath + "my%20fn");
  auto parts = requests[0].partsByName();
  // Two uploaded files give four named parts; an uploaded cors.ts would add a fifth.
  EXPECT_EQ(parts.size(), 4u);
  // The raw text is compared, not parsed JSON: that pins the sorted keys, the lack of spaces and
  // the escapes for &, < and >, which parsing would undo.
  EXPECT_EQ(
      parts["metadata"].content,
      R"({"entrypoint_path":"api/index.ts","name":"Mine \u0026 \u003cyours\u003e","verify_jwt":false})");
}

TEST(DeployCommand, EntrypointMayComeFromSharedFiles) {
  TempDir project;
  project.write("supabase/functions/fn/util.ts", "");
  project.write("supabase/functions/_shared/index.ts", "");
  FakeServer server;
  // An empty --name= counts as no name, and the slug fn takes its place. The function's folder
  // holds just util.ts, so the index.ts of _shared is chosen, with a path relative to the
  // function's folder.
  const auto result = runCommand({"deploy", "fn", "--name="}, inProject(project, server));
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.out.find("   Name: fn\n   Entrypoint: ../_shared/index.ts\n"), std::string::npos)
      << result.out;
}

TEST(DeployCommand, SharedDirectoryWithoutDeployableFilesOnlyWarns) {
  TempDir project;
  project.write("supabase/functions/fn/index.ts", "");
  project.write("supabase/functions/_shared/README.md", "");
  FakeServer server;
  const auto result = runCommand({"deploy", "fn"}, inProject(project, server));
  EXPECT_EQ(result.exitCode, 0);
  // The prefix fixes the order: the shared folder comes after the function's own, its failure is a
  // warning, and the count of 1 covers index.ts.
  EXPECT_TRUE(result.out.starts_with(
      testsupport::shownPaths("📁 Loading directory: supabase/functions/fn\n"
                              "📁 Loading shared directory: supabase/functions/_shared\n"
                              "⚠️  Warning: Failed to load shared files: no deployable files "
                              "(.ts, .tsx, .mts, .cts, .js, .jsx, .mjs, .cjs, .json, .jsonc, "
                              ".wasm) found in "
                              "directory supabase/functions/_shared\n"
                              "✅ Loaded 1 file(s)\n")))
      << result.out;
}

// A line break in a file name would end its part's header line: the file
// would go missing, or the rest of the name add headers of its own choosing.
TEST(DeployCommand, FileNamesWithLineBreaksArriveAsTheirOwnParts) {
  if (testsupport::testsWindowsBuild()) GTEST_SKIP() << testsupport::kNoLineBreaksInFileNames;
  TempDir project;
  // The slash in text/html makes this a folder and a file, and the whole relative path becomes the
  // part name. The ending .ts makes it deployable. Unescaped, its line breaks would start a second
  // Content-Type and an X-Evil header.
  const std::string crafted = "x\r\nContent-Type: text/html\r\nX-Evil: 1.ts";
  project.write("supabase/functions/fn/index.ts", "entry");
  project.write("supabase/functions/fn/util\n.ts", "util");
  project.write("supabase/functions/fn/" + crafted, "crafted");
  FakeServer server;
  const auto result = runCommand({"deploy", "fn"}, inProject(project, server));
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  auto parts = requests[0].partsByName();
  ASSERT_EQ(parts.size(), 5u);
  // The line breaks alone are escaped, \n as %0A and \r as %0D; spaces, colons and the slash stay
  // as they are.
  const std::string util = "util%0A.ts";
  const std::string evil = "x%0D%0AContent-Type: text/html%0D%0AX-Evil: 1.ts";
  for (const auto& [name, content] : {std::pair{util, "util"}, std::pair{evil, "crafted"}}) {
    EXPECT_EQ(parts[name].filename, name);
    // Had the crafted name been read as headers, this could be text/html.
    EXPECT_EQ(parts[name].content_type, "application/octet-stream");
    EXPECT_EQ(parts[name].content, content);
  }
}

TEST(DeployCommand, LocalFailuresSendNothing) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  };
  TempDir project;
  // The match on index.ts is exact: neither Index.ts nor index.js will do, though both are loaded
  // as deployable files.
  project.write("supabase/functions/noindex/Index.ts", "x");
  project.write("supabase/functions/noindex/index.js", "");
  project.write("supabase/functions/docs/README.md", "");
  project.write("a-file.ts", "");
  // Each `out` is the start of the output; the missing directory case ends at the colon and leaves
  // the cause open. Files are loaded before the entrypoint is looked for, so the last case still
  // lists its two.
  const Case cases[] = {
      {"missing directory",
       {"deploy", "absent"},
       "📁 Loading directory: supabase/functions/absent\n❌ Failed to load files: directory does not "
       "exist or is not accessible: "},
      {"not a directory",
       {"deploy", "x", "-d", "a-file.ts"},
       "📁 Loading directory: a-file.ts\n❌ Failed to load files: a-file.ts is not a directory\n"},
      {"nothing deployable",
       {"deploy", "docs"},
       "📁 Loading directory: supabase/functions/docs\n❌ Failed to load files: no deployable files "
       "(.ts, .tsx, .mts, .cts, .js, .jsx, .mjs, .cjs, .json, .jsonc, .wasm) found in directory "
       "supabase/functions/docs\n"},
      {"no index.ts",
       {"deploy", "noindex"},
       "📁 Loading directory: supabase/functions/noindex\n✅ Loaded 2 file(s)\n"
       "   - Index.ts (1 bytes)\n   - index.js (0 bytes)\n❌ index.ts file not found\n"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    const auto result = runCommand(c.args, inProject(project, server));
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_TRUE(result.out.starts_with(testsupport::shownPaths(c.out))) << c.name << "\n"
                                                                        << result.out;
    EXPECT_TRUE(server.requests().empty()) << c.name;
  }
}

TEST(DeployCommand, ServerVerdicts) {
  TempDir project;
  project.write("supabase/functions/fn/index.ts", "");
  struct Case {
    Reply reply;
    int exitCode;
    std::string tail;
  };
  // 202 counts as a failure although it is a 2xx status. A JSON body is reprinted with two-space
  // indents on lines of its own. Other bodies follow the label on the same line as they came, even
  // bytes that are not valid UTF-8, and an empty one leaves the label bare.
  const Case cases[] = {
      {{200, "null", "application/json", {}},
       0,
       "✅ Deploy successful!\n\nResponse status code: 200\nResponse content:\nnull\n"},
      {{202, "", "text/plain", {}},
       1,
       "❌ Deploy failed\nResponse status code: 202\nResponse content: \n"},
      {{400, R"({"error":"bad metadata"})", "application/json", {}},
       1,
       "❌ Deploy failed\nResponse status code: 400\nResponse content:\n{\n  \"error\": \"bad "
       "metadata\"\n}\n"},
      {{502, "<html>Bad Gateway</html>", "text/html", {}},
       1,
       "❌ Deploy failed\nResponse status code: 502\nResponse content: <html>Bad Gateway</html>\n"},
      {{500, "\xff\xfe not utf-8", "text/plain", {}},
       1,
       "❌ Deploy failed\nResponse status code: 500\nResponse content: \xff\xfe not utf-8\n"},
  };
  for (const auto& c : cases) {
    FakeServer server;
    server.setReply(c.reply);
    const auto result = runCommand({"deploy", "fn"}, inProject(project, server));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.reply.status;
    // The verdict must come right after the progress line, with nothing printed after it.
    EXPECT_TRUE(result.out.ends_with("⏳ Deploying...\n" + c.tail)) << result.out;
  }
}

}  // namespace
