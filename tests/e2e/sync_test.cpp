/*
 * Checks what a sync run prints, requests and uploads, from its flags to its closing summary. A
 * test fills a Source with replies, serve() turns it into the handler of the source FakeServer,
 * and FakeDeno maps the text of a bundle to the file list that the binary then deploys to the
 * target FakeServer. Expected output is built from the servers' own URLs, with head() and tail()
 * as its frame, so that most tests can compare it whole. After the run the recorded requests show
 * what was really sent, which matters where the output is masked.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/compress.hpp"
#include "support/fake_deno.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"
#include "support/run.hpp"

// `sync` through the built binary against a recording source and target and
// a stand-in Deno that answers by the bundle it is given.

namespace {

using testsupport::bundleReply;
using testsupport::FakeDeno;
using testsupport::FakeServer;
using testsupport::filesJson;
using testsupport::jsonReply;
using testsupport::RecordedRequest;
using testsupport::redirectReply;
using testsupport::Reply;
using testsupport::RunResult;

// Both keys are longer than eight characters, so they fall under the masking that expectNoSecret()
// checks; a shorter key is shown as it is.
const std::string kSourceKey = "source-service-role-key-5d2a";
const std::string kTargetKey = "target-service-role-key-9c4f";
// The list is requested at exactly this path, a bundle at this path plus "/hello/body", and a
// deploy goes to this path plus "/deploy?slug=hello".
const std::string kApi = "/api/edge-api/v1/projects/default/functions";

// The source instance: its list and one answer per bundle path segment; a
// request without the source key gets 401.
struct Source {
  // Tests of a single function leave this default alone, since that mode does not ask for the
  // list.
  Reply list = jsonReply(200, R"([{"slug":"hello"}])");
  // Keyed by slug. Leaving a slug out is how a test makes its download fail with 404.
  std::map<std::string, Reply> bundles;
};

// The handler owns its copy of the source, so the caller's object may change or go away while the
// server runs. Nothing in it changes between requests: the same request gets the same reply.
std::function<Reply(const RecordedRequest&)> serve(Source source) {
  return [source = std::move(source)](const RecordedRequest& request) {
    // Checked before the path, so a run that sent the target's key or the one from the environment
    // would get 401 for the list and the bundles alike.
    if (request.header("apiKey") != kSourceKey)
      return jsonReply(401, R"({"message":"Invalid API key"})");
    // The comparison is exact: a list request with a query string would end in the 404 below.
    if (request.target == kApi) return source.list;
    if (const auto slug = testsupport::bundleSlug(request.target, kApi)) {
      // A slug without an entry falls through to the same 404 as an unknown path.
      if (const auto found = source.bundles.find(*slug); found != source.bundles.end()) {
        return found->second;
      }
    }
    // A type the stand-in never compresses: a bundle request offers
    // "br, gzip", and the body of a failure is shown undecoded.
    return Reply{404, R"({"message":"Function not found"})", "application/problem+json", {}};
  };
}

// Gives both keys and both URLs as flags and puts the mode last, either a slug with its options or
// --all.
std::vector<std::string> syncArgs(const std::string& sourceUrl, const std::string& targetUrl,
                                  std::vector<std::string> mode) {
  std::vector<std::string> args{"sync",         "--source-key", kSourceKey,
                                "--source-url", sourceUrl,      "--target-key",
                                kTargetKey,     "--target-url", targetUrl};
  args.insert(args.end(), mode.begin(), mode.end());
  return args;
}

// `path` is a whole environment entry, as FakeDeno provides it, and decides whether the binary
// finds a Deno.
RunResult sync(const std::string& path, const std::string& sourceUrl, const std::string& targetUrl,
               std::vector<std::string> mode) {
  testsupport::RunOptions options;
  // Settings of the instance commands must not reach sync.
  options.env = {path, "SUPABASE_API_KEY=env-key", "SUPABASE_API_URL=http://127.0.0.1:1"};
  return testsupport::runZolvi(syncArgs(sourceUrl, targetUrl, std::move(mode)), options);
}

// Looks for the environment's key too: it must not be used, and so must not be shown either. Both
// streams are searched, because an error may go to either.
void expectNoSecret(const RunResult& result) {
  for (const std::string& secret : {kSourceKey, kTargetKey, std::string("env-key")}) {
    EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
  }
}

// Ends with the blank line that comes before step 1. A test with passwords in its URLs has to pass
// the masked forms.
std::string head(const std::string& source, const std::string& target) {
  return "🔄 Starting Edge Functions sync\n   Source: " + source + "\n   Target: " + target + "\n\n";
}

// Closes the summary, so it belongs only in the expected output of runs that get as far as one.
std::string tail(const std::string& source, const std::string& target) {
  return "\n   Source: " + source + "\n   Target: " + target + "\n";
}

// The full successful run in single mode, with the output, the read from the source and the upload
// to the target each checked.
TEST(SyncCommand, SingleFunctionUnderItsDisplayName) {
  FakeDeno deno;
  // The answer is filed under the plain text, while the source sends it gzipped. The run can
  // succeed only if the binary unpacks the body before handing it to Deno.
  deno.answer("bundle-hello", filesJson({{"/index.ts", "// hello"}, {"/lib/a.ts", "// a"}}));
  Source content;
  content.bundles = {{"hello", bundleReply(testsupport::gzip("bundle-hello"), "gzip")}};
  FakeServer source(serve(content));
  // A deploy answered with 201 counts as successful; other tests answer 200 with the same result.
  FakeServer target([](const RecordedRequest&) { return jsonReply(201, "{}"); });

  const auto result =
      sync(deno.pathEntry(), source.url(), target.url(), {"-s", "hello", "-n", "Hello"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, head(source.url(), target.url()) +
                            "📋 Step 1/3: Preparing to sync single function...\n"
                            "Function: hello\n"
                            "\n📥 Step 2/3: Downloading functions from source...\n"
                            "\n[1/1] Downloading: hello\n"
                            "✅ Download successful (2 file(s))\n"
                            "\n✅ Successfully downloaded 1/1 function(s)\n"
                            "\n📤 Step 3/3: Deploying to target instance...\n"
                            "\n[1/1] Deploying: hello\n"
                            "✅ Deploy successful\n"
                            "\n==================================================\n"
                            "🎉 Sync completed!\n"
                            "\n📋 Sync Details:\n"
                            "   Total: 1 function(s)\n"
                            "   Successful: 1\n"
                            "   Failed: 0\n" +
                            tail(source.url(), target.url()));
  const auto reads = source.requests();
  // One request in all: in single mode the slug comes from the flag and the list is not read.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].method, "GET");
  EXPECT_EQ(reads[0].target, kApi + "/hello/body");
  EXPECT_EQ(reads[0].header("Accept-Encoding"), "br, gzip");
  const auto deploys = target.requests();
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].header("apiKey"), kTargetKey);
  // A missing part would be created empty by the lookup and so fail its comparison rather than
  // crash. The part names have lost the leading slash of Deno's answer: "/lib/a.ts" is uploaded as
  // "lib/a.ts".
  auto parts = deploys[0].partsByName();
  // The name is the one given with -n. With no list to take the JWT setting from, verification is
  // on.
  EXPECT_EQ(parts["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"Hello","verify_jwt":true})");
  EXPECT_EQ(parts["index.ts"].content, "// hello");
  EXPECT_EQ(parts["lib/a.ts"].content, "// a");
}

// A key shorter than eight characters is masked nowhere: this one occurs in
// both loopback URLs, in the slug and in the server's echo alike.
TEST(SyncCommand, ShortKeysAreShownAsTheyAre) {
  FakeDeno deno;
  deno.answer("bundle-127", filesJson({{"/index.ts", "// 127"}}));
  Source content;
  content.bundles = {{"fn-127", bundleReply("bundle-127")}};
  FakeServer source(serve(content));
  // Echoes the key so that the deploy step would reveal any masking of it.
  FakeServer target([](const RecordedRequest&) { return jsonReply(500, "bad key 127"); });

  // Does not go through sync(), which passes the long target key.
  testsupport::RunOptions options;
  options.env = {deno.pathEntry()};
  const auto result =
      testsupport::runZolvi({"sync", "-s", "fn-127", "--source-key", kSourceKey, "--source-url",
                             source.url(), "--target-key", "127", "--target-url", target.url()},
                            options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.starts_with(head(source.url(), target.url()) +
                                     "📋 Step 1/3: Preparing to sync single function...\n"
                                     "Function: fn-127\n"))
      << result.out;
  EXPECT_NE(result.out.find("\n[1/1] Deploying: fn-127\n"
                            "⚠️  Deploy failed (status code: 500)\nbad key 127\n"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with("\n❌ Failed to deploy:\n   - fn-127\n" +
                                   tail(source.url(), target.url())))
      << result.out;
}

// The password of either URL is masked where the URL is shown and where a
// server echoes it; the user name and the rest stay.
TEST(SyncCommand, UrlPasswordsAreMasked) {
  FakeDeno deno;
  deno.answer("bundle-hello", filesJson({{"/index.ts", "// hello"}}));
  Source content;
  content.bundles = {{"hello", bundleReply("bundle-hello")}};
  FakeServer source(serve(content));
  // Starts without a reply of its own, because the reply set below quotes the server's URL, which
  // is known only once the server exists.
  FakeServer target;
  const auto withUser = [](const FakeServer& server, const std::string& userInfo) {
    return "http://" + userInfo + "@" + server.url().substr(std::string("http://").size());
  };
  const std::string sourceUrl = withUser(source, "reader:source-password");
  // A password of two letters is masked in the URL although a key that short would not be. The
  // same letters occur in "http", which the expected output keeps whole, so they may not be
  // replaced wherever they appear.
  const std::string targetUrl = withUser(target, "admin:tp");
  // Echoes the target's password inside its URL but the source's password on its own; the expected
  // text masks both.
  target.setReply(jsonReply(500, "no access for " + targetUrl + " or source-password"));

  const auto result = sync(deno.pathEntry(), sourceUrl, targetUrl, {"-s", "hello"});
  const std::string shownSource = withUser(source, "reader:***");
  const std::string shownTarget = withUser(target, "admin:***");
  EXPECT_EQ(result.exitCode, 1);
  // The single function fails at its deploy, after a good download, so the run still prints its
  // summary, with 0 successful and 1 failed.
  EXPECT_EQ(result.out, head(shownSource, shownTarget) +
                            "📋 Step 1/3: Preparing to sync single function...\n"
                            "Function: hello\n"
                            "\n📥 Step 2/3: Downloading functions from source...\n"
                            "\n[1/1] Downloading: hello\n"
                            "✅ Download successful (1 file(s))\n"
                            "\n✅ Successfully downloaded 1/1 function(s)\n"
                            "\n📤 Step 3/3: Deploying to target instance...\n"
                            "\n[1/1] Deploying: hello\n"
                            "⚠️  Deploy failed (status code: 500)\nno access for " +
                            shownTarget +
                            " or ***\n"
                            "\n==================================================\n"
                            "⚠️  Sync partially completed\n"
                            "\n📋 Sync Details:\n"
                            "   Total: 1 function(s)\n"
                            "   Successful: 0\n"
                            "   Failed: 1\n"
                            "\n❌ Failed to deploy:\n   - hello\n" +
                            tail(shownSource, shownTarget));
}

// Three functions, one of which cannot be downloaded: the deploys count
// against the two downloaded ones, and the run is only partly complete.
TEST(SyncCommand, ADownloadFailureIsCountedAndTheRunGoesOn) {
  FakeDeno deno;
  // There is no answer for b: its bundle is refused with 404, so nothing of it reaches Deno.
  deno.answer("bundle-a", filesJson({{"/index.ts", "// a"}}));
  deno.answer("bundle-c", filesJson({{"/index.ts", "// c"}}));
  Source content;
  // The entries differ in what they give: a has a name and a JWT setting, b has only its slug, and
  // c has a null name, which must count as no name.
  content.list = jsonReply(200, R"([{"slug":"a","version":1,"name":"Alpha","verify_jwt":false},
                                     {"slug":"b"},{"slug":"c","name":null}])");
  // One bundle is sent as it is and one gzipped, so both forms are met in the same run.
  content.bundles = {{"a", bundleReply("bundle-a")},
                     {"c", bundleReply(testsupport::gzip("bundle-c"), "gzip")}};
  FakeServer source(serve(content));
  FakeServer target([](const RecordedRequest&) { return jsonReply(200, "{}"); });

  const auto result = sync(deno.pathEntry(), source.url(), target.url(), {"--all", "-n", "x"});
  EXPECT_EQ(result.exitCode, 1);
  // Downloads are numbered up to 3 and deploys up to 2. The summary goes back to the full list: 3
  // in total, 2 deployed, 1 failed.
  EXPECT_EQ(result.out, head(source.url(), target.url()) +
                            "📋 Step 1/3: Getting all functions list from source...\n"
                            "✅ Found 3 function(s):\n   - a\n   - b\n   - c\n"
                            "\n📥 Step 2/3: Downloading functions from source...\n"
                            "\n[1/3] Downloading: a\n"
                            "✅ Download successful (1 file(s))\n"
                            "\n[2/3] Downloading: b\n"
                            "⚠️  Download failed: download failed (status code: 404): "
                            "{\"message\":\"Function not found\"}\n"
                            "\n[3/3] Downloading: c\n"
                            "✅ Download successful (1 file(s))\n"
                            "\n✅ Successfully downloaded 2/3 function(s)\n"
                            "\n📤 Step 3/3: Deploying to target instance...\n"
                            "\n[1/2] Deploying: a\n"
                            "✅ Deploy successful\n"
                            "\n[2/2] Deploying: c\n"
                            "✅ Deploy successful\n"
                            "\n==================================================\n"
                            "⚠️  Sync partially completed\n"
                            "\n📋 Sync Details:\n"
                            "   Total: 3 function(s)\n"
                            "   Successful: 2\n"
                            "   Failed: 1\n"
                            "\n❌ Failed to download:\n   - b\n" +
                            tail(source.url(), target.url()));
  // Nothing on the source changed. All mode ignores --name: each function
  // keeps the name and JWT setting of the source's list, the slug and
  // verification on where the list gives none.
  for (const auto& request : source.requests()) EXPECT_EQ(request.method, "GET");
  // The deploys arrive in the order of the list with b left out, so index 1 is c.
  const auto deploys = target.requests();
  ASSERT_EQ(deploys.size(), 2u);
  EXPECT_EQ(deploys[0].partsByName()["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"Alpha","verify_jwt":false})");
  EXPECT_EQ(deploys[1].partsByName()["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"c","verify_jwt":true})");
  expectNoSecret(result);
}

// Names from file URLs are deployed decoded; a name that no file can have
// fails its function, which is counted, and the run goes on.
TEST(SyncCommand, DecodesFileNamesAndFailsAFunctionWithAnImpossibleOne) {
  FakeDeno deno;
  // "%20" becomes a space, and the two bytes "%C3%A9" together become one "é", so decoding has to
  // yield bytes and not single characters.
  deno.answer("bundle-a", filesJson({{"/index.ts", "// a"}, {"/my%20dir/h%C3%A9llo.ts", "// h"}}));
  // "%2F" would decode to a slash and split one file name into two path parts, so the name is
  // refused instead.
  deno.answer("bundle-b", filesJson({{"/index.ts", "// b"}, {"/a%2Fb.ts", "// x"}}));
  Source content;
  content.list = jsonReply(200, R"([{"slug":"a"},{"slug":"b"}])");
  content.bundles = {{"a", bundleReply("bundle-a")}, {"b", bundleReply("bundle-b")}};
  FakeServer source(serve(content));
  FakeServer target([](const RecordedRequest&) { return jsonReply(201, "{}"); });

  const auto result = sync(deno.pathEntry(), source.url(), target.url(), {"--all"});
  EXPECT_EQ(result.exitCode, 1);
  // The message quotes the name still encoded, first as the whole path and then as the part at
  // fault.
  EXPECT_NE(
      result.out.find("\n[2/2] Downloading: b\n"
                      "⚠️  Download failed: file /a%2Fb.ts: its part \"a%2Fb.ts\" decodes "
                      "to a \"/\"\n"),
      std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n❌ Failed to download:\n   - b\n"), std::string::npos) << result.out;
  const auto deploys = target.requests();
  // Just one deploy: b is dropped as a whole, although its index.ts has a usable name.
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].target, kApi + "/deploy?slug=a");
  auto parts = deploys[0].partsByName();
  EXPECT_EQ(parts["index.ts"].content, "// a");
  EXPECT_EQ(parts["my dir/héllo.ts"].content, "// h");
}

// In all mode the slugs come from the source's list: one holding a key is
// masked wherever it is shown, yet requested and deployed as it is.
TEST(SyncCommand, ListedSlugsHoldingAKeyAreShownMasked) {
  // The target's key stands at the end of this slug and the source's at the start of the next, so
  // they must be shown as "a-***" and "***-b".
  const std::string a = "a-" + kTargetKey;
  const std::string b = kSourceKey + "-b";
  FakeDeno deno;
  deno.answer("bundle-a", filesJson({{"/index.ts", "// a"}}));
  Source content;
  content.list = jsonReply(200, R"([{"slug":")" + a + R"("},{"slug":")" + b + R"("}])");
  // b gets no bundle, so its download fails and its masked slug appears in that list of failures.
  content.bundles = {{a, bundleReply("bundle-a")}};
  FakeServer source(serve(content));
  // The deploy of a fails on purpose, which brings its slug into the other list of failures.
  FakeServer target([](const RecordedRequest&) { return jsonReply(500, "oops"); });

  const auto result = sync(deno.pathEntry(), source.url(), target.url(), {"--all"});
  EXPECT_EQ(result.exitCode, 1);
  // Each slug is shown in the list, in its progress lines and among the failures. The 2 failed are
  // one download and one deploy.
  EXPECT_EQ(result.out, head(source.url(), target.url()) +
                            "📋 Step 1/3: Getting all functions list from source...\n"
                            "✅ Found 2 function(s):\n   - a-***\n   - ***-b\n"
                            "\n📥 Step 2/3: Downloading functions from source...\n"
                            "\n[1/2] Downloading: a-***\n"
                            "✅ Download successful (1 file(s))\n"
                            "\n[2/2] Downloading: ***-b\n"
                            "⚠️  Download failed: download failed (status code: 404): "
                            "{\"message\":\"Function not found\"}\n"
                            "\n✅ Successfully downloaded 1/2 function(s)\n"
                            "\n📤 Step 3/3: Deploying to target instance...\n"
                            "\n[1/1] Deploying: a-***\n"
                            "⚠️  Deploy failed (status code: 500)\noops\n"
                            "\n==================================================\n"
                            "⚠️  Sync partially completed\n"
                            "\n📋 Sync Details:\n"
                            "   Total: 2 function(s)\n"
                            "   Successful: 0\n"
                            "   Failed: 2\n"
                            "\n❌ Failed to download:\n   - ***-b\n"
                            "\n❌ Failed to deploy:\n   - a-***\n" +
                            tail(source.url(), target.url()));
  // The first request is the list; the bundles follow in its order. Masked text in a path would
  // mean that masking had changed the data and not just its display.
  const auto reads = source.requests();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[1].target, kApi + "/" + a + "/body");
  EXPECT_EQ(reads[2].target, kApi + "/" + b + "/body");
  const auto deploys = target.requests();
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].target, kApi + "/deploy?slug=" + a);
  // The slug is sent twice, in the query and as a form part, and both must hold the real one.
  EXPECT_EQ(deploys[0].partsByName()["slug"].content, a);
  expectNoSecret(result);
}

// Each case is a reply to the list request that leaves nothing to sync: exit code 1, no bundle
// request and no deploy.
TEST(SyncCommand, ListFailuresEndTheRun) {
  struct Case {
    std::string name;
    Reply list;
    std::string lines;  // whole, or the beginning when `prefix`
    bool prefix = false;
  };
  const std::string parse = "❌ Failed to parse functions list: ";
  // The replies with status 200 fail for their content. A field of the wrong type is named
  // together with the raw response, while null is treated like an empty array, as no functions and
  // not as a parse error. The case that echoes the key shows that server text is masked before it
  // is printed.
  const Case cases[] = {
      {"unauthorized, no tip", jsonReply(401, R"({"message":"Invalid API key"})"),
       "❌ Failed to get functions list (status code: 401)\n{\"message\":\"Invalid API key\"}\n"},
      {"error echoing the key", jsonReply(500, "key " + kSourceKey + " is broken"),
       "❌ Failed to get functions list (status code: 500)\nkey *** is broken\n"},
      {"version as text", jsonReply(200, R"([{"slug":"a","version":"1"}])"),
       parse + "cannot read string into field version of type int32\n"
               "Response: [{\"slug\":\"a\",\"version\":\"1\"}]\n"},
      {"verify_jwt as a number", jsonReply(200, R"([{"slug":"a"},{"slug":"b","verify_jwt":1}])"),
       parse + "cannot read number 1 into field verify_jwt of type bool\n"
               "Response: [{\"slug\":\"a\"},{\"slug\":\"b\",\"verify_jwt\":1}]\n"},
      {"object instead of array", jsonReply(200, R"({"slug":"a"})"), parse, true},
      {"not JSON", jsonReply(200, "<html>"), parse, true},
      {"null", jsonReply(200, "null"), "❌ No functions found\n"},
      {"empty array", jsonReply(200, "[]"), "❌ No functions found\n"},
  };
  FakeDeno deno;
  // One target serves all the cases, so the check after the loop covers them together.
  FakeServer target;
  for (const auto& c : cases) {
    Source content;
    content.list = c.list;
    // A new server for each case starts with no recorded requests, which the count below relies
    // on.
    FakeServer source(serve(content));
    const auto result = sync(deno.pathEntry(), source.url(), target.url(), {"--all"});
    EXPECT_EQ(result.exitCode, 1) << c.name;
    const std::string expected = head(source.url(), target.url()) +
                                 "📋 Step 1/3: Getting all functions list from source...\n" +
                                 c.lines;
    // For these replies the parser's own wording is left open; the test asks only that the raw
    // response follows.
    if (c.prefix) {
      EXPECT_TRUE(result.out.starts_with(expected)) << c.name << "\n" << result.out;
      EXPECT_NE(result.out.find("\nResponse: "), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(result.out, expected) << c.name;
    }
    // The failed list request is not repeated, and no bundle is asked for after it.
    EXPECT_EQ(source.requests().size(), 1u) << c.name;
    expectNoSecret(result);
  }
  EXPECT_TRUE(target.requests().empty());

  // With no server to answer there is no status code, so the message has another form: the reason
  // follows on the same line.
  const testsupport::RefusedPort refused;
  const auto result = sync(deno.pathEntry(), refused.url(), target.url(), {"--all"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.starts_with(head(refused.url(), target.url()) +
                                     "📋 Step 1/3: Getting all functions list from source...\n"
                                     "❌ Failed to get functions list: "))
      << result.out;
}

// Every failure of a download is one line, with no Deno tip; when nothing
// could be downloaded the run ends without a summary.
TEST(SyncCommand, DownloadFailures) {
  struct Case {
    std::string name;
    Reply bundle;
    std::string lines;  // whole, or the beginning when `prefix`
    bool prefix = false;
    // Set where the run must find no Deno at all.
    bool noDeno = false;
  };
  const testsupport::RefusedPort refused;
  // The source itself can be reached in each case. "unreachable" is made by a redirect to a port
  // that refuses connections, so the request fails only once the redirect is followed.
  const Case cases[] = {
      {"not found", jsonReply(404, ""),
       "⚠️  Download failed: download failed (status code: 404): \n"},
      {"unreachable", redirectReply(refused.url() + "/b"),
       "⚠️  Download failed: download request failed: ", true},
      {"extraction fails", bundleReply("bundle-broken"),
       "⚠️  Download failed: failed to parse eszip: failed to execute eszip parsing: ", true},
      {"no Deno", bundleReply("bundle-ok"),
       "⚠️  Download failed: failed to parse eszip: failed to execute eszip parsing: ", true,
       true},
      {"no files", bundleReply("bundle-empty"), "⚠️  No files found\n"},
  };
  FakeDeno deno;
  // This answer carries no files but a 1 and an error text, which makes the extraction fail
  // although Deno was found.
  deno.answer("bundle-broken", "", 1, "Error parsing bytes: bad\nFatal error: bad\n");
  // A good answer, so the "no Deno" case, which uses this bundle, can fail only because of its
  // environment.
  deno.answer("bundle-ok", filesJson({{"/index.ts", ""}}));
  // An empty list is a valid answer from Deno: it gets a message of its own and not the extraction
  // error, but still counts as a failed download.
  deno.answer("bundle-empty", "[]\n");
  FakeServer target;
  for (const auto& c : cases) {
    Source content;
    content.bundles = {{"fn", c.bundle}};
    FakeServer source(serve(content));
    const auto result = sync(c.noDeno ? FakeDeno::pathWithoutDeno() : deno.pathEntry(),
                             source.url(), target.url(), {"--slug", "fn"});
    EXPECT_EQ(result.exitCode, 1) << c.name;
    // The output up to the download is the same in all cases, so a case gives only the lines that
    // differ.
    const std::string before = head(source.url(), target.url()) +
                               "📋 Step 1/3: Preparing to sync single function...\n"
                               "Function: fn\n"
                               "\n📥 Step 2/3: Downloading functions from source...\n"
                               "\n[1/1] Downloading: fn\n";
    // Takes the place of both the count of downloads and the summary, so the output ends here
    // without tail().
    const std::string after = "\n❌ All functions failed to download\n";
    // In prefix cases the end is checked as well, which leaves open only the system's or Deno's
    // error text in between.
    if (c.prefix) {
      EXPECT_TRUE(result.out.starts_with(before + c.lines)) << c.name << "\n" << result.out;
      EXPECT_TRUE(result.out.ends_with(after)) << c.name << "\n" << result.out;
    } else {
      EXPECT_EQ(result.out, before + c.lines + after) << c.name;
    }
    EXPECT_EQ(result.out.find("Tip:"), std::string::npos) << c.name;
    expectNoSecret(result);
  }
  // A run with nothing downloaded must stop before step 3 and leave the target untouched.
  EXPECT_TRUE(target.requests().empty());
}

}  // namespace
