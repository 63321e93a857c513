#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/in_process.hpp"
#include "support/fake_server.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_expectations.hpp"

// Every command that talks to one instance hides the run's key and the
// password of its URL in whatever a server or an error says, also where an
// answer echoes them inside JSON strings with characters escaped. Run
// in-process against a loopback server.

namespace {

using testsupport::FakeServer;
using testsupport::jsonReply;
using testsupport::Reply;
using testsupport::runCommand;
using testsupport::RunOptions;
using testsupport::TempDir;

const std::string kKey = "svc/role-key-9f3a";

// A refusal that echoes the key three ways and the URL with its password.
const std::string kEcho =
    R"({"message":"bad key svc\/role-key-9f3a","raw":"svc/role-key-9f3a",)"
    R"("escaped":"svc\u002Frole\u002dkey-9f3a","url":"http:\/\/user:pw@127.0.0.1"})";
const std::string kEchoMasked =
    R"({"message":"bad key ***","raw":"***","escaped":"***","url":"http:\/\/user:***@127.0.0.1"})";
const std::string kEchoPretty =
    "{\n  \"escaped\": \"***\",\n  \"message\": \"bad key ***\",\n  \"raw\": \"***\",\n"
    "  \"url\": \"http://user:***@127.0.0.1\"\n}";

// The instance at `server`, its URL with a user and password.
RunOptions withInstance(const FakeServer& server, const TempDir& cwd) {
  const std::string url = "http://user:pw@" + server.url().substr(std::string("http://").size());
  return RunOptions{{"SUPABASE_API_URL=" + url, "SUPABASE_API_KEY=" + kKey}, cwd.str(), ""};
}

struct Case {
  std::vector<std::string> args;
  std::string out;
};

TEST(KeyMasking, EveryInstanceCommandHidesTheKeyAServerEchoes) {
  TempDir cwd;
  cwd.write("supabase/functions/hello/index.ts", "// hi");
  const Case cases[] = {
      {{"list"},
       "📋 Fetching functions list...\n\n❌ Failed to fetch list\n"
       "Response status code: 401\nResponse content: " +
           kEchoMasked + "\n"},
      {{"delete", "-s", "hello"},
       "🗑️  Deleting function: hello\n❌ Delete failed\n"
       "Response status code: 401\nResponse content:\n" +
           kEchoPretty + "\n"},
      {{"download", "-s", "hello"},
       "📥 Downloading function: hello\n"
       "❌ Download failed: download failed (status code: 401): " +
           kEchoMasked + "\n"},
      {{"deploy", "hello"},
       "📁 Loading directory: supabase/functions/hello\n"
       "✅ Loaded 1 file(s)\n   - index.ts (5 bytes)\n"
       "\n📋 Deploy Configuration:\n   Slug: hello\n   Name: hello\n"
       "   Entrypoint: index.ts\n   Verify JWT: true\n"
       "\n⏳ Deploying...\n❌ Deploy failed\nResponse status code: 401\nResponse content:\n" +
           kEchoPretty + "\n"},
      {{"secrets", "set", "NAME=value"},
       "🔐 Setting 1 secret(s):\n   - NAME\n❌ Failed to set secrets (status 401)\n" + kEchoMasked +
           "\n"},
      {{"secrets", "unset", "NAME"},
       "🗑️  Deleting 1 secret(s):\n   - NAME\n❌ Failed to delete secrets (status 401)\n" +
           kEchoMasked + "\n"},
  };
  FakeServer server;
  // A type the loopback server never compresses: `download` shows the body
  // of a refusal as it arrived.
  server.setReply(Reply{401, kEcho, "application/problem+json", {}});
  for (const auto& c : cases) {
    const auto result = runCommand(c.args, withInstance(server, cwd));
    EXPECT_EQ(result.exitCode, 1) << c.args[0];
    EXPECT_EQ(result.out, testsupport::shownPaths(c.out)) << c.args[0];
    EXPECT_EQ(result.err, "") << c.args[0];
  }
}

// A list of secrets whose value is the key, as a hostile server may send. The
// table is laid out before the mask, so the column keeps the key's width.
TEST(KeyMasking, SecretsListHidesTheKeyInAValue) {
  TempDir cwd;
  FakeServer server;
  server.setReply(
      jsonReply(200, R"([{"name":"NAME","value":"svc\/role-key-9f3a","updated_at":"today"}])"));
  const auto result = runCommand({"secrets", "list"}, withInstance(server, cwd));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            "Found 1 secret(s):\n\n"
            "NAME   VALUE (SHA256)      UPDATED AT\n"
            "----   --------------      ----------\n"
            "NAME   ***   today\n");
}

// Keys shorter than eight characters would eat into ordinary words.
TEST(KeyMasking, ShortKeysAreShown) {
  TempDir cwd;
  FakeServer server;
  server.setReply(jsonReply(401, "bad key short"));
  RunOptions options = withInstance(server, cwd);
  options.env.back() = "SUPABASE_API_KEY=short";
  const auto result = runCommand({"secrets", "unset", "NAME"}, options);
  EXPECT_EQ(result.out,
            "🗑️  Deleting 1 secret(s):\n   - NAME\n❌ Failed to delete secrets (status 401)\n"
            "bad key short\n");
}

}  // namespace
