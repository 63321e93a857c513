// `sync` in-process against a recording source and target, with extraction
// answered from memory. What sync shares with migrate is tested once, in
// copy_pipeline_test.cpp; here is what is sync's own.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/extractor.hpp"
#include "cmd/in_process.hpp"
#include "support/compress.hpp"
#include "support/fake_extractor.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"

namespace {

using testsupport::bundleReply;
using testsupport::FakeExtractor;
using testsupport::FakeServer;
using testsupport::InProcessResult;
using testsupport::jsonReply;
using testsupport::RecordedRequest;
using testsupport::redirectReply;
using testsupport::Reply;

const std::string kSourceKey = "source-service-role-key-5d2a";
const std::string kTargetKey = "target-service-role-key-9c4f";
const std::string kApi = "/api/edge-api/v1/projects/default/functions";

// The source instance: its list and one answer per bundle path segment; a
// request without the source key gets 401.
struct Source {
  Reply list = jsonReply(200, R"([{"slug":"hello"}])");
  std::map<std::string, Reply> bundles;
};

std::function<Reply(const RecordedRequest&)> serve(Source source) {
  return [source = std::move(source)](const RecordedRequest& request) {
    if (request.header("apiKey") != kSourceKey)
      return jsonReply(401, R"({"message":"Invalid API key"})");
    if (request.target == kApi) return source.list;
    if (const auto slug = testsupport::bundleSlug(request.target, kApi)) {
      if (const auto found = source.bundles.find(*slug); found != source.bundles.end()) {
        return found->second;
      }
    }
    // A type the stand-in never compresses: a bundle request offers
    // "br, gzip", and the body of a failure is shown undecoded.
    return Reply{404, R"({"message":"Function not found"})", "application/problem+json", {}};
  };
}

std::vector<std::string> syncArgs(const std::string& sourceUrl, const std::string& targetUrl,
                                  std::vector<std::string> mode) {
  std::vector<std::string> args{"sync",         "--source-key", kSourceKey,
                                "--source-url", sourceUrl,      "--target-key",
                                kTargetKey,     "--target-url", targetUrl};
  args.insert(args.end(), mode.begin(), mode.end());
  return args;
}

InProcessResult sync(const zolvi::client::BundleExtractor& extractor, const std::string& sourceUrl,
                     const std::string& targetUrl, std::vector<std::string> mode) {
  const platform::http::Client http;
  const zolvi::Services services{http, extractor, "", testsupport::fixedLocalTime};
  // Settings of the instance commands must not reach sync.
  const testsupport::RefusedPort settingsUrl;
  return testsupport::runInProcess(
      syncArgs(sourceUrl, targetUrl, std::move(mode)), services,
      {"SUPABASE_API_KEY=env-key", "SUPABASE_API_URL=" + settingsUrl.url()});
}

void expectNoSecret(const InProcessResult& result) {
  for (const std::string& secret : {kSourceKey, kTargetKey, std::string("env-key")}) {
    EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
  }
}

std::string head(const std::string& source, const std::string& target) {
  return "🔄 Starting Edge Functions sync\n   Source: " + source + "\n   Target: " + target + "\n\n";
}

std::string tail(const std::string& source, const std::string& target) {
  return "\n   Source: " + source + "\n   Target: " + target + "\n";
}

TEST(SyncCommand, SingleFunctionUnderItsDisplayName) {
  FakeExtractor extractor;
  extractor.answer("bundle-hello", {{"/index.ts", "// hello"}, {"/lib/a.ts", "// a"}});
  Source content;
  content.bundles = {{"hello", bundleReply(testsupport::gzip("bundle-hello"), "gzip")}};
  FakeServer source(serve(content));
  FakeServer target([](const RecordedRequest&) { return jsonReply(201, "{}"); });

  const auto result = sync(extractor, source.url(), target.url(), {"-s", "hello", "-n", "Hello"});
  EXPECT_EQ(result.status, 0);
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
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].method, "GET");
  EXPECT_EQ(reads[0].target, kApi + "/hello/body");
  EXPECT_EQ(reads[0].header("Accept-Encoding"), "br, gzip");
  const auto deploys = target.requests();
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].header("apiKey"), kTargetKey);
  auto parts = deploys[0].partsByName();
  EXPECT_EQ(parts["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"Hello","verify_jwt":true})");
  EXPECT_EQ(parts["index.ts"].content, "// hello");
  EXPECT_EQ(parts["lib/a.ts"].content, "// a");
}

// The password of either URL is masked where the URL is shown and where a
// server echoes it, and so is the target key; the user name and the rest
// stay.
TEST(SyncCommand, UrlPasswordsAreMasked) {
  FakeExtractor extractor;
  extractor.answer("bundle-hello", {{"/index.ts", "// hello"}});
  Source content;
  content.bundles = {{"hello", bundleReply("bundle-hello")}};
  FakeServer source(serve(content));
  FakeServer target;
  const auto withUser = [](const FakeServer& server, const std::string& userInfo) {
    return "http://" + userInfo + "@" + server.url().substr(std::string("http://").size());
  };
  const std::string sourceUrl = withUser(source, "reader:source-password");
  const std::string targetUrl = withUser(target, "admin:tp");
  target.setReply(
      jsonReply(500, "no access for " + targetUrl + " or source-password with " + kTargetKey));

  const auto result = sync(extractor, sourceUrl, targetUrl, {"-s", "hello"});
  const std::string shownSource = withUser(source, "reader:***");
  const std::string shownTarget = withUser(target, "admin:***");
  EXPECT_EQ(result.status, 1);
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
                            " or *** with ***\n"
                            "\n==================================================\n"
                            "⚠️  Sync partially completed\n"
                            "\n📋 Sync Details:\n"
                            "   Total: 1 function(s)\n"
                            "   Successful: 0\n"
                            "   Failed: 1\n"
                            "\n❌ Failed to deploy:\n   - hello\n" +
                            tail(shownSource, shownTarget));
}

// All mode in sync's words: the source's list is read as whole function
// records, of which a copy keeps the name and JWT setting; a function the
// source does not have fails in the download client's words.
TEST(SyncCommand, AllModeCopiesTheListedFunctions) {
  FakeExtractor extractor;
  extractor.answer("bundle-a", {{"/index.ts", "// a"}});
  extractor.answer("bundle-c", {{"/index.ts", "// c"}});
  Source content;
  content.list = jsonReply(200, R"([{"slug":"a","version":1,"name":"Alpha","verify_jwt":false},
                                     {"slug":"b"},{"slug":"c","name":null}])");
  content.bundles = {{"a", bundleReply("bundle-a")},
                     {"c", bundleReply(testsupport::gzip("bundle-c"), "gzip")}};
  FakeServer source(serve(content));
  FakeServer target([](const RecordedRequest&) { return jsonReply(200, "{}"); });

  const auto result = sync(extractor, source.url(), target.url(), {"--all"});
  EXPECT_EQ(result.status, 1);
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
  // Nothing on the source changed; the target got the settings of the list.
  for (const auto& request : source.requests()) EXPECT_EQ(request.method, "GET");
  const auto deploys = target.requests();
  ASSERT_EQ(deploys.size(), 2u);
  EXPECT_EQ(deploys[0].partsByName()["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"Alpha","verify_jwt":false})");
  EXPECT_EQ(deploys[1].partsByName()["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"c","verify_jwt":true})");
  expectNoSecret(result);
}

// How the source's list fails: no tip after a 401, the source key masked in
// an echo, the reading of whole function records, and a source that cannot
// be reached.
TEST(SyncCommand, ListFailuresEndTheRun) {
  struct Case {
    std::string name;
    Reply list;
    std::string lines;  // whole, or the beginning when `prefix`
    bool prefix = false;
  };
  const std::string parse = "❌ Failed to parse functions list: ";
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
  };
  FakeExtractor extractor;
  FakeServer target;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source content;
    content.list = c.list;
    FakeServer source(serve(content));
    const auto result = sync(extractor, source.url(), target.url(), {"--all"});
    EXPECT_EQ(result.status, 1);
    const std::string expected = head(source.url(), target.url()) +
                                 "📋 Step 1/3: Getting all functions list from source...\n" +
                                 c.lines;
    if (c.prefix) {
      EXPECT_TRUE(result.out.starts_with(expected)) << result.out;
      EXPECT_NE(result.out.find("\nResponse: "), std::string::npos);
    } else {
      EXPECT_EQ(result.out, expected);
    }
    EXPECT_EQ(source.requests().size(), 1u);
    expectNoSecret(result);
  }
  EXPECT_TRUE(target.requests().empty());

  const testsupport::RefusedPort refused;
  const auto result = sync(extractor, refused.url(), target.url(), {"--all"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.starts_with(head(refused.url(), target.url()) +
                                     "📋 Step 1/3: Getting all functions list from source...\n"
                                     "❌ Failed to get functions list: "))
      << result.out;
}

// Every failure of a download from the source is one line, a bundle the real
// reader cannot read included; when nothing could be downloaded the run ends
// without a summary.
TEST(SyncCommand, DownloadFailures) {
  struct Case {
    std::string name;
    Reply bundle;
    std::string lines;  // whole, or the beginning when `prefix`
    bool prefix = false;
    bool realReader = false;
  };
  const testsupport::RefusedPort refused;
  const Case cases[] = {
      {"not found", jsonReply(404, ""),
       "⚠️  Download failed: download failed (status code: 404): \n"},
      {"unreachable", redirectReply(refused.url() + "/b"),
       "⚠️  Download failed: download request failed: ", true},
      {"extraction fails", bundleReply("bundle-broken"),
       "⚠️  Download failed: failed to parse eszip: the sources section is cut short for "
       "***\n"},
      {"another format", bundleReply("bundle-ok"),
       "⚠️  Download failed: failed to parse eszip: unknown archive format (it starts with "
       "\"bundle-o\"); this zolvi reads ESZIP_V2 to ESZIP2.3\n",
       false, true},
  };
  FakeExtractor extractor;
  extractor.fail("bundle-broken", "the sources section is cut short for " + kSourceKey);
  const zolvi::client::ArchiveExtractor reader(std::size_t{1} << 20);
  FakeServer target;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source content;
    content.bundles = {{"fn", c.bundle}};
    FakeServer source(serve(content));
    const auto result =
        sync(c.realReader ? static_cast<const zolvi::client::BundleExtractor&>(reader) : extractor,
             source.url(), target.url(), {"--slug", "fn"});
    EXPECT_EQ(result.status, 1);
    const std::string before = head(source.url(), target.url()) +
                               "📋 Step 1/3: Preparing to sync single function...\n"
                               "Function: fn\n"
                               "\n📥 Step 2/3: Downloading functions from source...\n"
                               "\n[1/1] Downloading: fn\n";
    const std::string after = "\n❌ All functions failed to download\n";
    if (c.prefix) {
      EXPECT_TRUE(result.out.starts_with(before + c.lines)) << result.out;
      EXPECT_TRUE(result.out.ends_with(after)) << result.out;
    } else {
      EXPECT_EQ(result.out, before + c.lines + after);
    }
    EXPECT_EQ(result.out.find("Tip:"), std::string::npos);
    expectNoSecret(result);
  }
  EXPECT_TRUE(target.requests().empty());
}

}  // namespace

// The keys may come from ZOLVI_SOURCE_KEY and ZOLVI_TARGET_KEY, which keeps
// them out of the process list; a flag given wins over its variable, and
// only a key given neither way is a missing required flag. Every key the
// run takes is handed on to be hidden from the process's argument memory.
TEST(SyncCommand, KeysComeFromTheEnvironmentWhenTheirFlagsAreLeftOut) {
  struct Case {
    std::string name;
    std::vector<std::string> keyFlags;
    std::vector<std::string> env;
    std::string error;  // empty: the copy succeeds with the right keys
  };
  const std::vector<std::string> rightEnv = {"ZOLVI_SOURCE_KEY=" + kSourceKey,
                                             "ZOLVI_TARGET_KEY=" + kTargetKey};
  const Case cases[] = {
      {"both from the environment", {}, rightEnv, ""},
      {"flags win",
       {"--source-key", kSourceKey, "--target-key=" + kTargetKey},
       {"ZOLVI_SOURCE_KEY=wrong-source-key", "ZOLVI_TARGET_KEY=wrong-target-key"},
       ""},
      {"one of each", {"--target-key", kTargetKey}, {"ZOLVI_SOURCE_KEY=" + kSourceKey}, ""},
      {"an empty variable is none",
       {"--source-key", kSourceKey},
       {"ZOLVI_TARGET_KEY="},
       "required flag(s) \"target-key\" not set"},
      {"neither", {}, {}, "required flag(s) \"source-key\", \"target-key\" not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TestServices services;
    services.extractor.answer("bundle-hello", {{"/index.ts", "// hello"}});
    std::vector<std::string> hidden;
    services.hideArgument = [&hidden](std::string_view value) { hidden.emplace_back(value); };
    Source content;
    content.bundles = {{"hello", bundleReply("bundle-hello")}};
    FakeServer source(serve(content));
    FakeServer target([](const RecordedRequest& request) {
      return request.header("apiKey") == kTargetKey ? jsonReply(201, "{}") : jsonReply(401, "{}");
    });
    std::vector<std::string> args{"sync",       "-s",           "hello",     "--source-url",
                                  source.url(), "--target-url", target.url()};
    args.insert(args.end(), c.keyFlags.begin(), c.keyFlags.end());
    const auto result = testsupport::runInProcess(args, services, c.env);
    if (!c.error.empty()) {
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("Error: " + c.error + "\n"), std::string::npos) << result.err;
      EXPECT_TRUE(target.requests().empty());
      continue;
    }
    EXPECT_EQ(result.status, 0) << result.out;
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_EQ(hidden, (std::vector<std::string>{kSourceKey, kTargetKey}));
    expectNoSecret(result);
  }
}
