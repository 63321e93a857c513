// `migrate` in-process: the Management API is a loopback server whose URL
// the run's services carry, extraction answers from memory, and the target is
// a recording server. What migrate shares with sync is tested once, in
// copy_pipeline_test.cpp; here is what is migrate's own.

#include <gtest/gtest.h>

#include <algorithm>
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

const std::string kRef = "abcdefghijklmnop";
const std::string kToken = "sbp_3f9c2a7d51e04b8c9a6f";
const std::string kTargetKey = "target-service-role-key-7b1e";
const std::string kProjectPath = "/v1/projects/" + kRef + "/functions";

// The cloud project as the stand-in serves it: the list and one answer per
// bundle path segment; a request without the right bearer token gets 401.
struct Cloud {
  Reply list = jsonReply(200, R"([{"slug":"hello"},{"slug":"api"}])");
  std::map<std::string, Reply> bundles;
};

Reply answerCloud(const Cloud& cloud, const RecordedRequest& request) {
  if (request.header("Authorization") != "Bearer " + kToken) {
    return jsonReply(401, R"({"message":"Unauthorized"})");
  }
  if (request.target == kProjectPath) return cloud.list;
  if (const auto slug = testsupport::bundleSlug(request.target, kProjectPath)) {
    if (const auto found = cloud.bundles.find(*slug); found != cloud.bundles.end()) {
      return found->second;
    }
  }
  return jsonReply(404, R"({"message":"Function not found"})");
}

class CloudStandIn {
 public:
  explicit CloudStandIn(Cloud cloud)
      : cloud_(std::move(cloud)),
        server_([this](const RecordedRequest& request) { return answerCloud(cloud_, request); }) {}
  std::string url() const { return server_.url(); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  Cloud cloud_;
  FakeServer server_;
};

// The run's Management API is `cloud`'s URL, or `managementApiUrl` when one
// is given.
InProcessResult migrate(const CloudStandIn& cloud, const zolvi::client::BundleExtractor& extractor,
                        const std::string& targetUrl, const std::vector<std::string>& mode,
                        const std::string& token = kToken, std::string managementApiUrl = {}) {
  std::vector<std::string> args{"migrate",        "--source-ref", kRef,
                                "--source-token", token,          "--target-key",
                                kTargetKey,       "--target-url", targetUrl};
  args.insert(args.end(), mode.begin(), mode.end());
  const platform::http::Client http;
  if (managementApiUrl.empty()) managementApiUrl = cloud.url();
  const zolvi::Services services{http, extractor, std::move(managementApiUrl),
                                 testsupport::fixedLocalTime};
  return testsupport::runInProcess(args, services);
}

void expectNoSecret(const InProcessResult& result) {
  for (const std::string& secret : {kToken, kTargetKey}) {
    EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
  }
}

std::string head(const std::string& target) {
  return "🚀 Starting Edge Functions migration\n"
         "   Source project: " +
         kRef +
         " (Supabase Cloud)\n"
         "   Target: " +
         target + "\n\n";
}

std::string tail(const std::string& target) {
  return "\n   Source: " + kRef + " (Supabase Cloud)\n   Target: " + target + "\n";
}

TEST(MigrateCommand, CopiesEveryFunctionOfTheProject) {
  FakeExtractor extractor;
  extractor.answer("bundle-hello", {{"/index.ts", "Deno.serve(() => new Response('hi'));"},
                                    {"/lib/util.ts", "export const x = 1;"}});
  extractor.answer("bundle-api", {{"/index.ts", "// api"}});
  Cloud cloud;
  cloud.list = jsonReply(
      200,
      R"([{"slug":"hello","name":"Hello","version":3,"verify_jwt":false},{"SLUG":"api","name":""}])");
  cloud.bundles = {{"hello", bundleReply(testsupport::gzip("bundle-hello"), "gzip")},
                   {"api", bundleReply("bundle-api")}};
  CloudStandIn standIn(cloud);
  FakeServer target([](const RecordedRequest&) { return jsonReply(201, R"({"version":1})"); });

  const auto result = migrate(standIn, extractor, target.url(), {"--all"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, head(target.url()) +
                            "📋 Step 1/3: Getting all functions list...\n"
                            "✅ Found 2 function(s):\n"
                            "   - hello\n"
                            "   - api\n"
                            "\n📥 Step 2/3: Downloading functions...\n"
                            "\n[1/2] Downloading: hello\n"
                            "✅ Download successful (2 file(s))\n"
                            "\n[2/2] Downloading: api\n"
                            "✅ Download successful (1 file(s))\n"
                            "\n✅ Successfully downloaded 2/2 function(s)\n"
                            "\n📤 Step 3/3: Deploying to target instance...\n"
                            "\n[1/2] Deploying: hello\n"
                            "✅ Deploy successful\n"
                            "\n[2/2] Deploying: api\n"
                            "✅ Deploy successful\n"
                            "\n==================================================\n"
                            "🎉 Migration completed!\n"
                            "\n📋 Migration Details:\n"
                            "   Total: 2 function(s)\n"
                            "   Successful: 2\n"
                            "   Failed: 0\n" +
                            tail(target.url()));

  // The cloud saw three GETs with the bearer token and no instance key.
  const auto cloudRequests = standIn.requests();
  ASSERT_EQ(cloudRequests.size(), 3u);
  const std::vector<std::string> targets{kProjectPath, kProjectPath + "/hello/body",
                                         kProjectPath + "/api/body"};
  for (std::size_t i = 0; i < cloudRequests.size(); ++i) {
    const auto& request = cloudRequests[i];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, targets[i]);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kToken);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
    EXPECT_FALSE(request.hasHeader("apiKey"));
  }

  // The target got both functions, with the instance key, the files of the
  // gzip-coded bundle and the name and JWT setting of the project's list,
  // whose members are matched in any letter case.
  const auto deploys = target.requests();
  ASSERT_EQ(deploys.size(), 2u);
  EXPECT_EQ(deploys[0].target, "/api/edge-api/v1/projects/default/functions/deploy?slug=hello");
  EXPECT_EQ(deploys[0].header("apiKey"), kTargetKey);
  EXPECT_FALSE(deploys[0].hasHeader("Authorization"));
  auto hello = deploys[0].partsByName();
  EXPECT_EQ(hello["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"Hello","verify_jwt":false})");
  EXPECT_EQ(hello["index.ts"].content, "Deno.serve(() => new Response('hi'));");
  EXPECT_EQ(hello["lib/util.ts"].content, "export const x = 1;");
  EXPECT_EQ(deploys[1].target, "/api/edge-api/v1/projects/default/functions/deploy?slug=api");
  EXPECT_EQ(deploys[1].partsByName()["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"api","verify_jwt":true})");
  expectNoSecret(result);
}

TEST(MigrateCommand, SingleFunctionUnderItsDisplayName) {
  FakeExtractor extractor;
  extractor.answer("bundle-my fn", {{"/index.ts", "// one"}});
  Cloud cloud;
  // Only gzip is undone on the way: a body in any other coding reaches
  // extraction as it was sent.
  cloud.bundles = {
      {"my%20fn",
       Reply{200, "bundle-my fn", "application/octet-stream", {{"Content-Encoding", "br"}}}}};
  CloudStandIn standIn(cloud);
  FakeServer target([](const RecordedRequest&) { return jsonReply(200, "{}"); });

  const auto result =
      migrate(standIn, extractor, target.url(), {"-s", "my fn", "-n", "My Function"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, head(target.url()) +
                            "📋 Step 1/3: Preparing to migrate single function...\n"
                            "Function: my fn\n"
                            "\n📥 Step 2/3: Downloading functions...\n"
                            "\n[1/1] Downloading: my fn\n"
                            "✅ Download successful (1 file(s))\n"
                            "\n✅ Successfully downloaded 1/1 function(s)\n"
                            "\n📤 Step 3/3: Deploying to target instance...\n"
                            "\n[1/1] Deploying: my fn\n"
                            "✅ Deploy successful\n"
                            "\n==================================================\n"
                            "🎉 Migration completed!\n"
                            "\n📋 Migration Details:\n"
                            "   Total: 1 function(s)\n"
                            "   Successful: 1\n"
                            "   Failed: 0\n" +
                            tail(target.url()));
  // No list request in single mode.
  const auto cloudRequests = standIn.requests();
  ASSERT_EQ(cloudRequests.size(), 1u);
  EXPECT_EQ(cloudRequests[0].target, kProjectPath + "/my%20fn/body");
  const auto deploys = target.requests();
  ASSERT_EQ(deploys.size(), 1u);
  EXPECT_EQ(deploys[0].partsByName()["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"My Function","verify_jwt":true})");
}

// How the project's list fails: the tip after a 401, the token masked in an
// echo, and the reading of the list (slugs, names and JWT settings only).
TEST(MigrateCommand, ListFailuresEndTheRun) {
  struct Case {
    std::string name;
    Reply list;
    std::string token;  // as given on the command line
    std::string lines;  // after the step 1 heading
  };
  const std::string parse = "❌ Failed to parse functions list: ";
  const Case cases[] = {
      {"wrong token", jsonReply(200, "[]"), "sbp_wrong",
       "❌ Failed to get functions list (status code: 401)\n"
       "{\"message\":\"Unauthorized\"}\n"
       "\nTip: Please ensure you are using a valid Personal Access Token\n"
       "Create at: Supabase Dashboard > Account > Access Tokens\n"},
      {"server error echoing the token", jsonReply(500, "bad token " + kToken), kToken,
       "❌ Failed to get functions list (status code: 500)\nbad token ***\n"},
      {"object instead of array", jsonReply(200, R"({"slug":"a"})"), kToken,
       parse + "cannot read object into a list of functions\nResponse: {\"slug\":\"a\"}\n"},
      {"element not an object", jsonReply(200, R"([{"slug":"a"},"b"])"), kToken,
       parse + "cannot read string into a function\nResponse: [{\"slug\":\"a\"},\"b\"]\n"},
      {"slug of the wrong type", jsonReply(200, R"([{"Slug":5}])"), kToken,
       parse + "cannot read number 5 into field slug of type string\nResponse: [{\"Slug\":5}]\n"},
      {"null", jsonReply(200, "null"), kToken, "❌ No functions found\n"},
  };
  FakeExtractor extractor;
  FakeServer target;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cloud cloud;
    cloud.list = c.list;
    CloudStandIn standIn(cloud);
    const auto result = migrate(standIn, extractor, target.url(), {"--all"}, c.token);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              head(target.url()) + "📋 Step 1/3: Getting all functions list...\n" + c.lines);
    EXPECT_EQ(standIn.requests().size(), 1u);
    expectNoSecret(result);
  }
  EXPECT_TRUE(target.requests().empty());
}

TEST(MigrateCommand, SyntaxErrorInTheListShowsTheAnswer) {
  FakeExtractor extractor;
  Cloud cloud;
  cloud.list = jsonReply(200, "not json");
  CloudStandIn standIn(cloud);
  FakeServer target;
  const auto result = migrate(standIn, extractor, target.url(), {"--all"});
  EXPECT_EQ(result.status, 1);
  const std::string step =
      "📋 Step 1/3: Getting all functions list...\n❌ Failed to parse functions list: ";
  EXPECT_TRUE(result.out.starts_with(head(target.url()) + step)) << result.out;
  EXPECT_TRUE(result.out.ends_with("\nResponse: not json\n")) << result.out;
}

TEST(MigrateCommand, UnreachableManagementApi) {
  FakeExtractor extractor;
  const testsupport::RefusedPort refused;
  CloudStandIn standIn(Cloud{});
  FakeServer target;
  const auto result = migrate(standIn, extractor, target.url(), {"--all"}, kToken, refused.url());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.starts_with(head(target.url()) +
                                     "📋 Step 1/3: Getting all functions list...\n"
                                     "❌ Failed to get functions list: request failed: "))
      << result.out;
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 6) << result.out;
}

// The bearer token stays with the Management API: a redirect to another
// origin is followed without it.
TEST(MigrateCommand, TokenNeverFollowsARedirectElsewhere) {
  FakeExtractor extractor;
  FakeServer elsewhere([](const RecordedRequest&) { return jsonReply(200, "[]"); });
  Cloud cloud;
  cloud.list = redirectReply(elsewhere.url() + "/list");
  CloudStandIn standIn(cloud);
  FakeServer target;
  const auto result = migrate(standIn, extractor, target.url(), {"--all"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.ends_with("❌ No functions found\n")) << result.out;
  const auto requests = elsewhere.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/list");
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

// A partial run in migrate's words: a function the project does not have,
// and one that the target refuses with an answer echoing the target key.
TEST(MigrateCommand, APartialRunIsSummedUp) {
  FakeExtractor extractor;
  extractor.answer("bundle-b", {{"/index.ts", "// b"}});
  Cloud cloud;
  cloud.list = jsonReply(200, R"([{"slug":"a"},{"slug":"b"}])");
  cloud.bundles = {{"b", bundleReply("bundle-b")}};
  CloudStandIn standIn(cloud);
  FakeServer target(
      [](const RecordedRequest&) { return jsonReply(500, "no room for " + kTargetKey); });

  const auto result = migrate(standIn, extractor, target.url(), {"--all"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            head(target.url()) +
                "📋 Step 1/3: Getting all functions list...\n"
                "✅ Found 2 function(s):\n   - a\n   - b\n"
                "\n📥 Step 2/3: Downloading functions...\n"
                "\n[1/2] Downloading: a\n"
                "⚠️  Download failed (status code: 404): {\"message\":\"Function not found\"}\n"
                "\n[2/2] Downloading: b\n"
                "✅ Download successful (1 file(s))\n"
                "\n✅ Successfully downloaded 1/2 function(s)\n"
                "\n📤 Step 3/3: Deploying to target instance...\n"
                "\n[1/1] Deploying: b\n"
                "⚠️  Deploy failed (status code: 500)\n"
                "no room for ***\n"
                "\n==================================================\n"
                "⚠️  Migration partially completed\n"
                "\n📋 Migration Details:\n"
                "   Total: 2 function(s)\n"
                "   Successful: 0\n"
                "   Failed: 2\n"
                "\n❌ Failed to download:\n   - a\n"
                "\n❌ Failed to deploy:\n   - b\n" +
                tail(target.url()));
  expectNoSecret(result);
}

// Every way one bundle of the project can fail, in single mode: one line each,
// a bundle the real reader cannot read included, then the run ends without a
// summary. Only gzip is undone on the way.
TEST(MigrateCommand, DownloadFailures) {
  struct Case {
    std::string name;
    Reply bundle;
    std::string lines;  // whole, or the beginning when `prefix`
    bool prefix = false;
    bool realReader = false;
  };
  const testsupport::RefusedPort refused;
  const Case cases[] = {
      {"not found", jsonReply(404, R"({"message":"Function not found"})"),
       "⚠️  Download failed (status code: 404): {\"message\":\"Function not found\"}\n"},
      {"server error echoing the token", jsonReply(503, "no luck for " + kToken),
       "⚠️  Download failed (status code: 503): no luck for ***\n"},
      {"corrupt gzip",
       Reply{200, "not gzip at all", "application/octet-stream", {{"Content-Encoding", "gzip"}}},
       "⚠️  Download failed: failed to read response: ", true},
      {"unreachable", redirectReply(refused.url() + "/b"),
       "⚠️  Download failed: request failed: ", true},
      {"extraction fails", bundleReply("bundle-broken"),
       "⚠️  Failed to parse ESZIP: the sources section is cut short for ***\n"},
      {"another format", bundleReply("bundle-ok"),
       "⚠️  Failed to parse ESZIP: unknown archive format (it starts with \"bundle-o\"); this "
       "zolvi reads ESZIP_V2 to ESZIP2.3\n",
       false, true},
  };
  FakeExtractor extractor;
  extractor.fail("bundle-broken", "the sources section is cut short for " + kToken);
  const zolvi::client::ArchiveExtractor reader(std::size_t{1} << 20);
  FakeServer target;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cloud cloud;
    cloud.bundles = {{"fn", c.bundle}};
    CloudStandIn standIn(cloud);
    const auto result = migrate(
        standIn,
        c.realReader ? static_cast<const zolvi::client::BundleExtractor&>(reader) : extractor,
        target.url(), {"-s", "fn"});
    EXPECT_EQ(result.status, 1);
    const std::string before = head(target.url()) +
                               "📋 Step 1/3: Preparing to migrate single function...\n"
                               "Function: fn\n"
                               "\n📥 Step 2/3: Downloading functions...\n"
                               "\n[1/1] Downloading: fn\n";
    const std::string after = "\n❌ All functions failed to download\n";
    if (c.prefix) {
      EXPECT_TRUE(result.out.starts_with(before + c.lines)) << result.out;
      EXPECT_TRUE(result.out.ends_with(after)) << result.out;
    } else {
      EXPECT_EQ(result.out, before + c.lines + after);
    }
    expectNoSecret(result);
  }
  EXPECT_TRUE(target.requests().empty());
}

// --all given as false is single mode, here with an empty slug: its bundle
// path has an empty segment, and the run goes on as for any other slug.
TEST(MigrateCommand, AllFalseIsSingleModeWithTheSlugAsGiven) {
  FakeExtractor extractor;
  CloudStandIn standIn(Cloud{});
  FakeServer target;
  const auto result = migrate(standIn, extractor, target.url(), {"--all=false"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("📋 Step 1/3: Preparing to migrate single function...\n"
                            "Function: \n"
                            "\n📥 Step 2/3: Downloading functions...\n"
                            "\n[1/1] Downloading: \n"
                            "⚠️  Download failed (status code: 404): "),
            std::string::npos)
      << result.out;
  const auto requests = standIn.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, kProjectPath + "//body");
}

}  // namespace

// The access token may come from SUPABASE_ACCESS_TOKEN and the target key
// from ZOLVI_TARGET_KEY, out of the process list; a flag given wins over its
// variable. Both values the run takes are handed on to be hidden.
TEST(MigrateCommand, TokenAndKeyComeFromTheEnvironmentWhenTheirFlagsAreLeftOut) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"both from the environment",
       {},
       {"SUPABASE_ACCESS_TOKEN=" + kToken, "ZOLVI_TARGET_KEY=" + kTargetKey}},
      {"flags win",
       {"--source-token", kToken, "--target-key", kTargetKey},
       {"SUPABASE_ACCESS_TOKEN=sbp_wrong_token_0000", "ZOLVI_TARGET_KEY=wrong-target-key"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cloud cloud;
    cloud.bundles = {{"hello", bundleReply("bundle-hello")}};
    CloudStandIn standIn(cloud);
    FakeServer target([](const RecordedRequest& request) {
      return request.header("apiKey") == kTargetKey ? jsonReply(201, "{}") : jsonReply(401, "{}");
    });
    testsupport::TestServices services;
    services.managementApiUrl = standIn.url();
    services.extractor.answer("bundle-hello", {{"/index.ts", "// hello"}});
    std::vector<std::string> hidden;
    services.hideArgument = [&hidden](std::string_view value) { hidden.emplace_back(value); };
    std::vector<std::string> args{"migrate", "-s",           "hello",     "--source-ref",
                                  kRef,      "--target-url", target.url()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto result = testsupport::runInProcess(args, services, c.env);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(target.requests().size(), 1u);
    EXPECT_EQ(hidden, (std::vector<std::string>{kToken, kTargetKey}));
    expectNoSecret(result);
  }
}
