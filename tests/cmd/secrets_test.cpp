// The secrets commands, run in-process against a loopback server that
// records what it receives.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "cmd/in_process.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::FakeServer;
using testsupport::InProcessResult;
using testsupport::jsonReply;
using testsupport::RefusedPort;
using testsupport::runInProcess;
using testsupport::TempDir;
using Secrets = std::vector<std::pair<std::string, std::string>>;

// The full request target expected for listing, setting and deleting; only the method tells the
// three apart.
constexpr char kPath[] = "/api/edge-api/v1/projects/default/secrets";
// Failures of these commands are expected on standard output, so tests compare this text with
// `out`, not `err`.
const std::string kMissingKey =
    "❌ Configuration load failed: 必须设置 API Key\n可以通过以下方式设置:\n"
    "1. 环境变量: export SUPABASE_API_KEY=xxx\n2. .env 文件: SUPABASE_API_KEY=xxx\n"
    "3. 命令行参数: -key xxx\n";

// Works on its own copy of the prefix; the arguments under test follow it in their given order.
std::vector<std::string> withPrefix(std::vector<std::string> prefix,
                                    const std::vector<std::string>& rest) {
  prefix.insert(prefix.end(), rest.begin(), rest.end());
  return prefix;
}

// googletest builds a new fixture for each test, so the server's request log starts empty there.
// Within a test the log keeps growing across loop passes, and some tests count on that.
class SecretsCommand : public ::testing::Test {
 protected:
  // Settings come from these two variables and relative paths resolve in cwd_. Tests for missing
  // or broken settings call runInProcess themselves.
  InProcessResult run(const std::vector<std::string>& args) {
    return runInProcess(args, {"SUPABASE_API_URL=" + server_.url(), "SUPABASE_API_KEY=key"},
                        cwd_.str());
  }
  void reply(int status, std::string body) { server_.setReply(jsonReply(status, std::move(body))); }
  // The secrets of the last request, decoded from its JSON body.
  Secrets lastSent() const {
    // With no request recorded the result is empty, so a comparison with expected secrets fails
    // instead of reading past the log.
    const auto requests = server_.requests();
    if (requests.empty()) return {};
    const auto& request = requests.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kPath);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("apiKey"), "key");
    Secrets secrets;
    for (const auto& item : nlohmann::json::parse(request.body)) {
      // Exactly a name and a value: any further field in the request would fail here.
      EXPECT_EQ(item.size(), 2u);
      secrets.emplace_back(item.at("name"), item.at("value"));
    }
    return secrets;
  }
  // Holds names and never values. Comparing the whole output with it therefore also checks that no
  // value is printed.
  static std::string settingLines(const Secrets& secrets) {
    std::string lines = "🔐 Setting " + std::to_string(secrets.size()) + " secret(s):\n";
    for (const auto& secret : secrets) lines += "   - " + secret.first + "\n";
    return lines;
  }

  FakeServer server_;
  TempDir cwd_;
};

TEST_F(SecretsCommand, ListPrintsOneAlignedTable) {
  // The third name is there for the alignment: it has 8 characters but 11 bytes in UTF-8. The name
  // column is 14 wide, the longest name's 11 plus 3, so it gets 6 spaces. Padding by bytes would
  // give 3.
  reply(200, R"([{"name":"ALPHA","value":"d1","updated_at":"2024-05-01T10:00:00.000Z"},
                 {"name":"LONGER_NAME","value":"d2","updated_at":"t2"},
                 {"name":"GRÜSSE_名","value":"d3","updated_at":"t3"}])");
  const auto result = run({"secrets", "list"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Found 3 secret(s):\n\n"
            "NAME          VALUE (SHA256)   UPDATED AT\n"
            "----          --------------   ----------\n"
            "ALPHA         d1               2024-05-01T10:00:00.000Z\n"
            "LONGER_NAME   d2               t2\n"
            "GRÜSSE_名      d3               t3\n");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kPath);
  EXPECT_EQ(requests[0].header("apiKey"), "key");
  // A GET without a body must not announce a content type.
  EXPECT_FALSE(requests[0].hasHeader("Content-Type"));
}

TEST_F(SecretsCommand, ListOutcomesOtherThanATable) {
  struct Case {
    int status;
    std::string body;
    std::string out;
  };
  // The status is looked at before the body: "[]" with 500 is a failure, not an empty list. A null
  // body counts as an empty list, while an object or a value of the wrong type is a parse error
  // that says what was found.
  const Case cases[] = {
      {200, "[]", "No secrets found\n"},
      {200, "null", "No secrets found\n"},
      {401, R"({"error":"unauthorized"})", "❌ Failed to list secrets (status 401)\n"},
      {403, "forbidden", "❌ Failed to list secrets (status 403)\n"},
      {500, "[]", "❌ Failed to list secrets (status 500)\n"},
      {200, R"({"name":"A"})",
       "❌ Failed to list secrets: failed to parse response: cannot read object into a list of "
       "secrets\n"},
      {200, R"([{"name":"A","value":7}])",
       "❌ Failed to list secrets: failed to parse response: cannot read number 7 into field "
       "value of type string\n"},
  };
  for (const auto& c : cases) {
    reply(c.status, c.body);
    const auto result = run({"secrets", "list"});
    // The expected exit status follows from the expected text, so a case needs no field for it.
    EXPECT_EQ(result.status, c.out.starts_with("❌") ? 1 : 0) << c.body;
    EXPECT_EQ(result.out, c.out);
  }
  reply(200, R"([{"name":"A","val)");
  const auto truncated = run({"secrets", "list"});
  // Only the beginning is compared here, because the rest is the parser's own description of the
  // broken text.
  EXPECT_EQ(truncated.status, 1);
  EXPECT_TRUE(truncated.out.starts_with("❌ Failed to list secrets: failed to parse response: "))
      << truncated.out;
}

// --json: the records as the instance gave them, parsed back; an empty list is
// an empty array, and a failure keeps its line.
TEST_F(SecretsCommand, ListJsonPrintsOneArray) {
  // The line break between the two records and the extra fields show whether the output is written
  // anew or just passed through.
  const std::string body =
      R"([{"name":"ALPHA","value":"d1","updated_at":"2024-05-01T10:00:00.000Z"},
                 {"name":"GRÜSSE_\"名\"","value":"d2","updated_at":null,"other":1}])";
  reply(200, body);
  const auto result = run({"secrets", "list", "--json"});
  // Stops the test on failure, since an error line in place of the array would make the parse
  // below throw.
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The first line break must be the last character, so the whole array stands on one line for
  // scripts that read by line.
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
  // Comparing parsed values leaves spacing and key order free. A null updated_at comes out as an
  // empty string, and the field "other" is dropped.
  EXPECT_EQ(nlohmann::json::parse(result.out),
            nlohmann::json::parse(
                R"([{"name":"ALPHA","value":"d1","updated_at":"2024-05-01T10:00:00.000Z"},
                    {"name":"GRÜSSE_\"名\"","value":"d2","updated_at":""}])"));

  for (const char* empty : {"[]", "null"}) {
    reply(200, empty);
    const auto none = run({"secrets", "list", "--json"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "[]\n");
  }
  reply(403, "forbidden");
  const auto refused = run({"secrets", "list", "--json"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "❌ Failed to list secrets (status 403)\n");
}

TEST_F(SecretsCommand, SetTakesArgumentsAsTheyAreMeant) {
  struct Case {
    std::vector<std::string> args;
    Secrets sent;
  };
  // The first "=" splits, so "A=1=2" gives the value "1=2". Both sides are trimmed, a no-break
  // space included. Quotes stay, unlike in env-files, as the shell has already dealt with its own.
  // An empty name or value is sent, duplicates keep their order, and only upper-case names
  // beginning with "SUPABASE_" are reserved, so "supabase_url" and "SUPABASE" pass.
  const Case cases[] = {
      {{"A=1=2"}, {{"A", "1=2"}}},
      {{"  NAME \t=  two words \u00a0"}, {{"NAME", "two words"}}},
      {{"Q=\"quoted\"", "S='single'"}, {{"Q", "\"quoted\""}, {"S", "'single'"}}},
      {{"=x", "EMPTY="}, {{"", "x"}, {"EMPTY", ""}}},
      {{"supabase_url=x", "SUPABASE=y"}, {{"supabase_url", "x"}, {"SUPABASE", "y"}}},
      {{"B=2", "B=3"}, {{"B", "2"}, {"B", "3"}}},
  };
  reply(201, R"({"message":"ok"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto result = run(withPrefix({"secrets", "set"}, c.args));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, settingLines(c.sent) + "✅ Secrets set successfully!\n");
    EXPECT_EQ(lastSent(), c.sent);
  }
  // One request per case: all secrets of a command travel together, and nothing is sent twice.
  EXPECT_EQ(server_.requests().size(), std::size(cases));
}

// What each env-file gives, sent after the secrets of the arguments.
TEST_F(SecretsCommand, SetReadsEnvFiles) {
  struct Case {
    std::string name;
    // Some literals are split after "\xBF" because a hex escape takes in every hex digit that
    // follows: written in one piece, the F of "FIRST" would become part of the escape.
    std::string content;
    // Trimming comes before unquoting, so P=" padded " keeps its inner spaces. Only a matching
    // outer pair is removed: IN="a"b" gives a"b, while a lone quote or a mixed pair stays.
    // Backslash sequences are not decoded, so ESC keeps its backslash and n.
    Secrets sent;
  };
  const Case cases[] = {
      {"comments, blank lines and trimming",
       "# database\n\n   # indented comment\nA=1\n  B = two words  \n\t\n",
       {{"A", "1"}, {"B", "two words"}}},
      {"CR LF line ends", "# c\r\nA=1\r\n\r\nB=\"q\"\r\n", {{"A", "1"}, {"B", "q"}}},
      {"no line break at the end", "A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"one pair of quotes goes",
       "E=\"\"\nONE=\"\nMIX=\"a'\nS='single'\nIN=\"a\"b\"\nP=\" padded \"\nESC=\"a\\nb\"\n",
       {{"E", ""},
        {"ONE", "\""},
        {"MIX", "\"a'"},
        {"S", "single"},
        {"IN", "a\"b"},
        {"P", " padded "},
        {"ESC", "a\\nb"}}},
      {"a # later in the line is text", "KEY=a # note\n", {{"KEY", "a # note"}}},
      {"only the first = splits",
       "URL=postgres://h/db?sslmode=require\n",
       {{"URL", "postgres://h/db?sslmode=require"}}},
      {"export is part of the name", "export KEY=v\n", {{"export KEY", "v"}}},
      {"Unicode spaces are trimmed", "\u00a0NB\u2003=\u3000v\u00a0\n", {{"NB", "v"}}},
      {"a byte-order mark stays in the first name",
       "\xEF\xBB\xBF"
       "FIRST=1\nSECOND=2\n",
       {{"\xEF\xBB\xBF"
         "FIRST",
         "1"},
        {"SECOND", "2"}}},
      {"duplicates and non-ASCII values stay", "K=1\nK=Grüße 🔐\n", {{"K", "1"}, {"K", "Grüße 🔐"}}},
  };
  // Success needs no body, and 200 does as well as the 201 used for the arguments above.
  reply(200, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cwd_.write("secrets.env", c.content);
    const auto result = run({"secrets", "set", "--env-file", "secrets.env"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, settingLines(c.sent) + "✅ Secrets set successfully!\n");
    EXPECT_EQ(lastSent(), c.sent);
  }

  cwd_.write("more.env", "FROM_FILE=2\n");
  // An absolute path here, where the cases above use one relative to the working directory.
  const auto both = run({"secrets", "set", "FROM_ARG=1", "--env-file", cwd_.str() + "/more.env"});
  EXPECT_EQ(both.status, 0) << both.out;
  EXPECT_EQ(lastSent(), (Secrets{{"FROM_ARG", "1"}, {"FROM_FILE", "2"}}));
}

// Input mistakes are found before the settings are read, and nothing is sent.
TEST_F(SecretsCommand, SetRefusesBadInputAndSendsNothing) {
  cwd_.write("malformed.env", "# comment\n\nFOO\nA=1\n");
  cwd_.write("continued.env", "KEY=\"-----BEGIN KEY-----\nMIIEvQIBADANBg\n-----END KEY-----\"\n");
  // The spaces around the name check that it is trimmed before the reserved prefix is looked for.
  cwd_.write("reserved.env", "A=1\n  SUPABASE_KEY = x\n");
  cwd_.write("comments.env", "# only\n\n   \n# comments\n");
  // Written only so that dir.env exists as a directory.
  cwd_.write("dir.env/placeholder", "");
  // The value alone is 1 MiB (1,048,576 bytes); with "A=" and the line break the file is 3 bytes
  // larger.
  cwd_.write("large.env", "A=" + std::string(std::size_t{1} << 20, 'x') + "\n");
  // The single byte E4 is a letter in Latin-1, but followed by "s" it is not valid UTF-8 and could
  // not be put into a JSON string.
  cwd_.write("latin1.env", "OK=fine\nPASSWORD=p\xe4ss\n");
#ifndef _WIN32  // no FIFOs nor /dev/zero on Windows (windows_expectations.hpp)
  ASSERT_EQ(::mkfifo((cwd_.path() / "fifo.env").c_str(), 0600), 0);
  // The link has a harmless name inside the working directory, so a check of the given path's
  // spelling alone would miss where it leads.
  std::filesystem::create_symlink("/proc/self/environ", cwd_.path() / "environ.env");
#endif
  const std::string noSecrets = "❌ No secrets provided. Use NAME=VALUE or --env-file\n";
  const std::string fromFile = "❌ Failed to load secrets from file: ";
  // Needs a message of its own because /proc/self/environ reports itself as a regular file, so the
  // check that stops the FIFO and /dev/zero does not catch it.
  const std::string systemFile = "a file of the system below /proc, /sys or /dev";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The order of checks shows in the messages. A malformed argument is reported before the
  // env-file is opened, so missing.env goes unmentioned beside NOEQUALS. The UTF-8 message has no
  // "from file" prefix, even for latin1.env. Rejected arguments are echoed untrimmed. An empty
  // --env-file counts as none given.
  const Case cases[] = {
      {{"NOEQUALS"}, "❌ Invalid format: NOEQUALS (expected NAME=VALUE)\n"},
      {{"A=1", "  spaced arg "}, "❌ Invalid format:   spaced arg  (expected NAME=VALUE)\n"},
      {{" SUPABASE_URL =x"},
       "❌ Cannot set secret 'SUPABASE_URL': secrets starting with 'SUPABASE_' are reserved\n"},
      {{"NOEQUALS", "--env-file", "missing.env"},
       "❌ Invalid format: NOEQUALS (expected NAME=VALUE)\n"},
      {{"A=1", "--env-file", "missing.env"},
       fromFile + "failed to read file: missing.env: No such file or directory\n"},
      {{"--env-file", "dir.env"}, fromFile + "failed to read file: dir.env: Is a directory\n"},
#ifndef _WIN32
      // A FIFO would block and a device never end; neither is waited on.
      {{"--env-file", "fifo.env"},
       fromFile + "failed to read file: fifo.env: not a regular file\n"},
      {{"--env-file", "/dev/zero"},
       fromFile + "failed to read file: /dev/zero: not a regular file\n"},
      // The process's own environment, key and all, is no file of secrets.
      {{"--env-file", "environ.env"},
       fromFile + "failed to read file: environ.env: " + systemFile + "\n"},
      {{"A=1", "--env-file", "/proc/self/environ"},
       fromFile + "failed to read file: /proc/self/environ: " + systemFile + "\n"},
#endif
      {{"--env-file", "large.env"}, fromFile + "failed to read file: large.env: File too large\n"},
      {{"GOOD=1", "TOKEN=p\xe4ss"}, "❌ Invalid value for secret 'TOKEN': not valid UTF-8\n"},
      {{"--env-file", "latin1.env"}, "❌ Invalid value for secret 'PASSWORD': not valid UTF-8\n"},
      {{"--env-file", "malformed.env"},
       fromFile + "invalid format on line 3 (expected NAME=VALUE)\n"},
      {{"--env-file", "continued.env"},
       fromFile + "invalid format on line 2 (expected NAME=VALUE)\n"},
      {{"--env-file", "reserved.env"},
       fromFile +
           "cannot set secret 'SUPABASE_KEY': secrets starting with 'SUPABASE_' are reserved\n"},
      {{}, noSecrets},
      {{"--env-file", ""}, noSecrets},
      {{"--env-file", "comments.env"}, noSecrets},
  };
  for (const auto& c : cases) {
    const auto args = withPrefix({"secrets", "set"}, c.args);
    const auto result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    // Without any settings the outcome is the same: they are never reached.
    EXPECT_EQ(runInProcess(args, {}, cwd_.str()).out, c.out);
  }
  // Checked once after the loop, since the log covers every case run against the server.
  EXPECT_TRUE(server_.requests().empty());
  // The counterpart to the runs without settings: valid input in the same surroundings does reach
  // the settings and fails there, so the loop's matching outputs really show that input is checked
  // first.
  EXPECT_EQ(runInProcess({"secrets", "set", "A=1"}, {}, cwd_.str()).out, kMissingKey);
}

TEST_F(SecretsCommand, SetFailuresAfterTheRequestNeverShowValues) {
  struct Case {
    int status;
    std::string body;
    std::string out;
  };
  // 204 is a failure here although it lies in the 2xx range. The server's body is repeated below
  // the status line, and an empty one still leaves its line break.
  const Case cases[] = {
      {401, R"({"error":"unauthorized"})",
       "❌ Failed to set secrets (status 401)\n{\"error\":\"unauthorized\"}\n"},
      {403, "", "❌ Failed to set secrets (status 403)\n\n"},
      {500, "boom", "❌ Failed to set secrets (status 500)\nboom\n"},
      {204, "", "❌ Failed to set secrets (status 204)\n\n"},
  };
  for (const auto& c : cases) {
    reply(c.status, c.body);
    const auto result = run({"secrets", "set", "TOKEN=s3cr3t-value"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "🔐 Setting 1 secret(s):\n   - TOKEN\n" + c.out);
  }
  const RefusedPort refused;
  const auto unreachable =
      runInProcess({"secrets", "set", "TOKEN=s3cr3t-value"},
                   {"SUPABASE_API_URL=" + refused.url(), "SUPABASE_API_KEY=k"});
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_TRUE(unreachable.out.starts_with(
      "🔐 Setting 1 secret(s):\n   - TOKEN\n❌ Failed to set secrets: request failed: "))
      << unreachable.out;
  // The text after "request failed: " is not compared above, so it is searched for the start of
  // the value.
  EXPECT_EQ(unreachable.out.find("s3cr3t"), std::string::npos);
}

// Secret values never follow a redirect to another server: the request fails
// with the reason, and the other server receives nothing.
TEST_F(SecretsCommand, SetSendsNoValueWhereARedirectPointsElsewhere) {
  FakeServer elsewhere;
  // A 307 asks the client to repeat the same method and body at the new address, which makes it
  // the redirect that would carry the values along.
  server_.setReply(
      testsupport::Reply{307, "", "text/plain", {{"Location", elsewhere.url() + "/collect"}}});
  const auto result = run({"secrets", "set", "TOKEN=s3cr3t-value"});
  EXPECT_EQ(result.status, 1);
  const std::string port = elsewhere.url().substr(elsewhere.url().rfind(':') + 1);
  EXPECT_EQ(result.out,
            "🔐 Setting 1 secret(s):\n   - TOKEN\n❌ Failed to set secrets: request failed: "
            "refused a redirect to another origin (127.0.0.1:" +
                port + "): the request's body is not sent there\n");
  // The error text alone would not prove that nothing was sent, so the second server's own log is
  // checked.
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(SecretsCommand, UnsetSendsTheNamesExactlyAsGiven) {
  reply(201, "");
  // Each name would be changed or refused under the rules of `secrets set`: a duplicate, outer
  // spaces, a reserved prefix, an "=". Deleting applies none of them, so a secret with an odd name
  // can still be removed.
  const auto result = run({"secrets", "unset", "A", "A", " spaced ", "SUPABASE_X", "x=y"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "🗑️  Deleting 5 secret(s):\n   - A\n   - A\n   -  spaced \n   - SUPABASE_X\n"
            "   - x=y\n✅ Secrets deleted successfully!\n");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, kPath);
  // The body is a plain array of names, not the name and value objects that setting sends, and it
  // is compared as text, so it must be compact and in order.
  EXPECT_EQ(requests[0].body, R"(["A","A"," spaced ","SUPABASE_X","x=y"])");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("apiKey"), "key");
}

TEST_F(SecretsCommand, UnsetFailuresShowStatusAndBody) {
  struct Case {
    int status;
    std::string body;
  };
  // As with setting, 204 counts as a failure. The empty bodies check that the line break after the
  // body is printed regardless.
  const Case cases[] = {{401, R"({"error":"unauthorized"})"}, {403, "no"}, {500, ""}, {204, ""}};
  for (const auto& c : cases) {
    reply(c.status, c.body);
    const auto result = run({"secrets", "unset", "A"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "🗑️  Deleting 1 secret(s):\n   - A\n❌ Failed to delete secrets (status " +
                  std::to_string(c.status) + ")\n" + c.body + "\n");
  }
  // This URL fails while the request is being built, before any connection. The names are already
  // printed by then, so the error follows them.
  const auto badUrl =
      runInProcess({"secrets", "unset", "A"}, {"SUPABASE_API_URL=::", "SUPABASE_API_KEY=k"});
  EXPECT_EQ(badUrl.status, 1);
  EXPECT_TRUE(badUrl.out.starts_with(
      "🗑️  Deleting 1 secret(s):\n   - A\n❌ Failed to delete secrets: "
      "failed to create request: "))
      << badUrl.out;
}

TEST_F(SecretsCommand, EveryCommandNeedsTheSettingsBeforeItsRequest) {
  // `secrets set` is left out because its input checks come first and are tested above.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"secrets", "list"}, {"secrets", "unset", "A"}}) {
    const auto result = runInProcess(args, {}, cwd_.str());
    EXPECT_EQ(result.status, 1);
    // Equality with the bare message also shows the order for unset: the settings are read before
    // the "Deleting" line is printed.
    EXPECT_EQ(result.out, kMissingKey);
  }
}

}  // namespace
