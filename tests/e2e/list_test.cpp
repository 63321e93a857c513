// The built `zolvi list` against a loopback server: one listing, one failure
// and what a terminal shows. The rest runs in-process (tests/cmd/list_test.cpp).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_server.hpp"
#include "support/refused_port.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::jsonReply;
using testsupport::RunOptions;
using testsupport::runZolvi;

const std::string kSeparator = "━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━\n";
// The path the command has to append to the base URL, which is configured without it.
const std::string kListPath = "/api/edge-api/v1/projects/default/functions";

// Gives the binary the address of the fake server and a key through its environment. The other two
// options stay empty, as these runs need no project folder.
RunOptions withInstance(const FakeServer& server, const std::string& key = "secret-key") {
  return RunOptions{{"SUPABASE_API_URL=" + server.url(), "SUPABASE_API_KEY=" + key}, "", ""};
}

// The two records differ on purpose. The first has fields the listing does not show; the second
// spells its key "Slug", has an empty name, lacks `verify_jwt` and is the one with an import map
// path.
TEST(ListCommand, PrintsEveryFunctionAsABlock) {
  FakeServer server;
  server.setReply(
      jsonReply(200,
                R"([{"id":"id-1","slug":"hello","name":"Hello","status":"ACTIVE","version":2,
                             "verify_jwt":true,"import_map":false,"entrypoint_path":"index.ts",
                             "created_at":1,"unknown":{"x":1}},
                            {"id":"id-2","Slug":"other","name":"","status":"REMOVED","version":7,
                             "import_map":true,"entrypoint_path":"main.ts","import_map_path":"map.json"}])"));
  const auto result = runZolvi({"list"}, withInstance(server));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // Comparing everything also fixes what is left out: `created_at` and `unknown` are not printed,
  // a missing `verify_jwt` reads as false, an empty name keeps its line, and the path line appears
  // just for the record that has one.
  EXPECT_EQ(result.out,
            "📋 Fetching functions list...\n\n"
            "✅ Found 2 function(s):\n\n" +
                kSeparator + "Function #1\n" + kSeparator +
                "  ID:             id-1\n"
                "  Slug:           hello\n"
                "  Name:           Hello\n"
                "  Status:         ACTIVE\n"
                "  Version:        2\n"
                "  Entrypoint:     index.ts\n"
                "  Verify JWT:     true\n"
                "  Import Map:     false\n"
                "\n" +
                kSeparator + "Function #2\n" + kSeparator +
                "  ID:             id-2\n"
                "  Slug:           other\n"
                "  Name:           \n"
                "  Status:         REMOVED\n"
                "  Version:        7\n"
                "  Entrypoint:     main.ts\n"
                "  Verify JWT:     false\n"
                "  Import Map:     true\n"
                "  Import Map Path: map.json\n"
                "\n");

  const auto requests = server.requests();
  // Asserted before indexing, and it also shows that one listing costs exactly one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kListPath);
  EXPECT_EQ(requests[0].header("apiKey"), "secret-key");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(ListCommand, UnreachableInstanceFailsPromptly) {
  const testsupport::RefusedPort refused;
  const std::string url = refused.url();
  const auto result =
      runZolvi({"list"}, RunOptions{{"SUPABASE_API_URL=" + url, "SUPABASE_API_KEY=k"}, "", ""});
  EXPECT_EQ(result.exitCode, 1);
  // Just the start is compared, so the wording of the connection error stays free. The message is
  // expected on standard output, after the progress line.
  EXPECT_TRUE(result.out.starts_with(
      "📋 Fetching functions list...\n\n❌ Failed to fetch list: list request failed: "))
      << result.out;
}

// On a terminal a function name cannot retitle or clear it, nor forge a line,
// and a slug cannot reorder its line with bidirectional controls; through a
// pipe the same bytes pass unchanged.
TEST(ListCommand, ServerTextOnATerminalShowsItsControlCharacters) {
  // The decoded bytes: ESC ] 0 ; up to BEL sets the window title, ESC [2J clears the screen, a
  // carriage return goes back to the start of the line, and C2 9B is the UTF-8 form of U+009B, the
  // one-character form of ESC [.
  const std::string name = "x\x1b]0;owned\x07\x1b[2J\rStatus: fake\xc2\x9b";
  FakeServer server;
  // The backslash sequences reach the server's reply as JSON escapes, in the raw strings as well
  // as through the doubled backslashes, and it is zolvi's JSON parser that turns them into the
  // bytes of `name`.
  server.setReply(jsonReply(200, R"([{"slug":"s\u202Egnp.exe\u2066","name":")" +
                                     std::string("x\\u001b]0;owned\\u0007") +
                                     R"(\u001b[2J\rStatus: fake\u009b"}])"));
  const auto piped = runZolvi({"list"}, withInstance(server));
  EXPECT_NE(piped.out.find("  Name:           " + name + "\n"), std::string::npos) << piped.out;
  // U+202E reverses the direction of the text after it and U+2066 opens an isolated run; both go
  // through a pipe as they are.
  EXPECT_NE(piped.out.find("  Slug:           s\u202egnp.exe\u2066\n"), std::string::npos);

  // script(1) runs the command on a pseudo-terminal and copies what it shows.
  const auto onTerminal = testsupport::runProgram(
      {"script", "-qec", testsupport::zolviBinary() + " list", "/dev/null"}, withInstance(server));
  // The `-e` option makes script(1) return the exit code of its command, so this 0 is zolvi's.
  EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
  EXPECT_NE(
      onTerminal.out.find(R"(  Name:           x\x1b]0;owned\x07\x1b[2J\x0dStatus: fake\u009b)"),
      std::string::npos)
      << onTerminal.out;
  EXPECT_NE(onTerminal.out.find(R"(  Slug:           s\u202egnp.exe\u2066)"), std::string::npos);
  // Covers the whole output, so no escape character may come from the program's own lines either.
  EXPECT_EQ(onTerminal.out.find('\x1b'), std::string::npos);
  // The escaping must leave the program's own non-ASCII text readable.
  EXPECT_NE(onTerminal.out.find("✅ Found 1 function(s):"), std::string::npos);
}

// A script's view: the built binary's standard output is one JSON array that
// a parser reads back to the server's records.
TEST(ListCommand, JsonIsOneArrayForScripts) {
  FakeServer server;
  server.setReply(
      jsonReply(200, R"([{"id":"id-1","slug":"hello","version":2,"verify_jwt":true}])"));
  const auto result = runZolvi({"list", "--json"}, withInstance(server));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  // parse() throws on text after the first JSON value, so this also proves that no progress or
  // summary line is mixed into the output.
  const auto printed = nlohmann::json::parse(result.out);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["slug"], "hello");
  EXPECT_EQ(printed[0]["version"], 2);
  EXPECT_EQ(printed[0]["verify_jwt"], true);
  // The server sent four fields and twelve are printed, so a script finds a fixed set of keys even
  // where the reply had none.
  EXPECT_EQ(printed[0].size(), 12u);
}

}  // namespace
