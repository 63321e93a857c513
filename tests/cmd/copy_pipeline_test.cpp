#include "cmd/copy_pipeline.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/function_slugs.hpp"
#include "platform/text/redacting_stream.hpp"
#include "support/fake_server.hpp"
#include "support/refused_port.hpp"

// The batch copy behind `migrate` and `sync` against a source and a target
// held in memory: what it prints, what it asks the source for and what it
// hands the target. The commands' own tests cover their source sides and
// words.

namespace {

using RequestResult = platform::Result<zolvi::client::Response>;
using platform::ErrorKind;
using zolvi::model::DeployMetadata;
using zolvi::model::DownloadedFile;
using zolvi::model::FileItem;

const std::string kKey = "target-key-4e1b9c";
const std::string kTarget = "http://target.test";

// Short words of their own, so that every line the pipeline adds shows.
constexpr zolvi::CopyTexts kTexts{
    .start = "start\n",
    .sourceAtStart = "from {}\n",
    .listHeading = "list:\n",
    .singleHeading = "single:\n",
    .downloadHeading = "download:\n",
    .completed = "completed\n",
    .partiallyCompleted = "partly completed\n",
    .detailsHeading = "details:\n",
    .sourceAtEnd = "\nfrom {}\n",
    .tipOnUnauthorizedList = false,
    .namesDownloadFailures = false,
};

constexpr std::string_view kTip =
    "\nTip: Please ensure you are using a valid Personal Access Token\n"
    "Create at: Supabase Dashboard > Account > Access Tokens\n";

RequestResult answer(int status, std::string body) {
  return zolvi::client::Response{status, {}, std::move(body)};
}
RequestResult failure(std::string message) { return platform::fail(std::move(message)); }

// What the target was handed for one function.
struct Deploy {
  std::string slug;
  std::string entrypoint;
  std::string name;
  bool verifyJwt = true;
  std::map<std::string, std::string> files;
};

// A source and a target in memory, and the words of the run. A slug without
// an entry in `bundles` fails its download with one line; a slug without an
// entry in `verdicts` is deployed with 201.
struct Copy {
  RequestResult list = answer(200, "[]");
  std::map<std::string, zolvi::FetchedFunction> bundles;
  std::map<std::string, RequestResult> verdicts;
  zolvi::CopyTexts texts = kTexts;
  std::string sourceName = "source";
  std::string targetName = kTarget;
  std::vector<std::string> keys{kKey};
  std::vector<std::string> urls;

  int listed = 0;
  std::vector<std::string> fetched;
  std::vector<Deploy> deploys;

  struct Outcome {
    int status = -1;
    std::string out;
  };

  Outcome run(const zolvi::CopyRequest& request) {
    zolvi::CopySource source{sourceName,
                             [this] {
                               ++listed;
                               return list;
                             },
                             zolvi::model::decodeFunctionEntries,
                             [this](const std::string& slug) { return fetch(slug); }};
    zolvi::CopyTarget target{
        targetName,
        [this](const std::string& slug, const DeployMetadata& metadata,
               std::vector<FileItem> files) { return deploy(slug, metadata, std::move(files)); }};
    // As the commands do: the stream is masked, the pipeline prints.
    std::ostringstream out;
    int status = -1;
    {
      const platform::text::RedactedStream masked(out, platform::text::Redactor(keys, urls));
      status = zolvi::runCopy(texts, {std::move(source), std::move(target)}, request, out);
    }
    return {status, out.str()};
  }

  zolvi::FetchedFunction fetch(const std::string& slug) {
    fetched.push_back(slug);
    const auto found = bundles.find(slug);
    if (found == bundles.end()) return platform::fail("no bundle for " + slug);
    return found->second;
  }

  RequestResult deploy(const std::string& slug, const DeployMetadata& metadata,
                       std::vector<FileItem> files) {
    Deploy record{slug, metadata.EntrypointPath, metadata.Name, metadata.VerifyJWT, {}};
    for (FileItem& file : files) record.files[std::move(file.Name)] = file.Content.str();
    deploys.push_back(std::move(record));
    const auto found = verdicts.find(slug);
    return found == verdicts.end() ? answer(201, "{}") : found->second;
  }
};

zolvi::CopyRequest all() { return {true, "", ""}; }
zolvi::CopyRequest single(std::string slug, std::string name = "") {
  return {false, std::move(slug), std::move(name)};
}

std::vector<DownloadedFile> files(std::vector<DownloadedFile> list) { return list; }
std::vector<DownloadedFile> indexOnly(const std::string& content) {
  return {{"/index.ts", content}};
}

std::string head(const std::string& source = "source", const std::string& target = kTarget) {
  return "start\nfrom " + source + "\n   Target: " + target + "\n\n";
}

std::string summary(const std::string& verdict, std::size_t total, std::size_t successful,
                    const std::string& lists = "", const std::string& source = "source",
                    const std::string& target = kTarget) {
  return "\n==================================================\n" + verdict + "details:\n" +
         "   Total: " + std::to_string(total) +
         " function(s)\n   Successful: " + std::to_string(successful) +
         "\n   Failed: " + std::to_string(total - successful) + "\n" + lists + "\nfrom " + source +
         "\n   Target: " + target + "\n";
}

// One function of `fileCount` files downloaded and deployed in single mode,
// between `head` and the summary, with `deployLines` after its deploy heading.
std::string singleRun(const std::string& slug, const std::string& deployLines,
                      std::size_t fileCount = 1) {
  return "single:\nFunction: " + slug + "\ndownload:\n\n[1/1] Downloading: " + slug +
         "\n✅ Download successful (" + std::to_string(fileCount) +
         " file(s))\n"
         "\n✅ Successfully downloaded 1/1 function(s)\n"
         "\n📤 Step 3/3: Deploying to target instance...\n"
         "\n[1/1] Deploying: " +
         slug + "\n" + deployLines;
}

TEST(CopyPipeline, AllModeCopiesEveryListedFunction) {
  Copy copy;
  copy.list = answer(
      200, R"([{"slug":"hello","name":"Hello","verify_jwt":false},{"slug":"api","name":""}])");
  copy.bundles = {
      {"hello", files({{"/index.ts", "// hello"}, {"/my%20dir/h%C3%A9llo.ts", "// h"}})},
      {"api", files({{"/src/api/index.ts", "// api"}, {"src/api/util.ts", "// util"}})}};

  // --name counts in single mode only.
  const auto outcome = copy.run({true, "", "ignored in all mode"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, head() +
                             "list:\n"
                             "✅ Found 2 function(s):\n   - hello\n   - api\n"
                             "download:\n"
                             "\n[1/2] Downloading: hello\n"
                             "✅ Download successful (2 file(s))\n"
                             "\n[2/2] Downloading: api\n"
                             "✅ Download successful (2 file(s))\n"
                             "\n✅ Successfully downloaded 2/2 function(s)\n"
                             "\n📤 Step 3/3: Deploying to target instance...\n"
                             "\n[1/2] Deploying: hello\n"
                             "✅ Deploy successful\n"
                             "\n[2/2] Deploying: api\n"
                             "✅ Deploy successful\n" +
                             summary("completed\n", 2, 2));
  EXPECT_EQ(copy.listed, 1);
  EXPECT_EQ(copy.fetched, (std::vector<std::string>{"hello", "api"}));

  // Each function keeps the name and JWT setting of its list entry (the slug
  // where the name is empty); file names lose their leading "/" and are
  // decoded; the entrypoint may lie in a folder.
  ASSERT_EQ(copy.deploys.size(), 2u);
  const Deploy& hello = copy.deploys[0];
  EXPECT_EQ(hello.slug, "hello");
  EXPECT_EQ(hello.entrypoint, "index.ts");
  EXPECT_EQ(hello.name, "Hello");
  EXPECT_FALSE(hello.verifyJwt);
  EXPECT_EQ(hello.files, (std::map<std::string, std::string>{{"index.ts", "// hello"},
                                                             {"my dir/héllo.ts", "// h"}}));
  const Deploy& api = copy.deploys[1];
  EXPECT_EQ(api.slug, "api");
  EXPECT_EQ(api.entrypoint, "src/api/index.ts");
  EXPECT_EQ(api.name, "api");
  EXPECT_TRUE(api.verifyJwt);
  EXPECT_EQ(api.files, (std::map<std::string, std::string>{{"src/api/index.ts", "// api"},
                                                           {"src/api/util.ts", "// util"}}));
}

// Single mode asks for no list: the slug is the one typed, even when empty,
// and the name is --name or else the slug, with verification on.
TEST(CopyPipeline, SingleModeCopiesTheTypedSlug) {
  struct Case {
    std::string name;
    std::string slug;
    std::string displayName;
    std::string deployedName;
  };
  const Case cases[] = {
      {"with a display name", "my fn", "My Function", "My Function"},
      {"without one", "hello", "", "hello"},
      {"empty slug", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Copy copy;
    copy.bundles = {{c.slug, indexOnly("// one")}};
    const auto outcome = copy.run(single(c.slug, c.displayName));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out,
              head() + singleRun(c.slug, "✅ Deploy successful\n") + summary("completed\n", 1, 1));
    EXPECT_EQ(copy.listed, 0);
    EXPECT_EQ(copy.fetched, std::vector<std::string>{c.slug});
    ASSERT_EQ(copy.deploys.size(), 1u);
    EXPECT_EQ(copy.deploys[0].slug, c.slug);
    EXPECT_EQ(copy.deploys[0].name, c.deployedName);
    EXPECT_TRUE(copy.deploys[0].verifyJwt);
  }
}

// Every failure of step 1 ends the run before any download, without a
// summary; whatever came from the source is masked.
TEST(CopyPipeline, ListOutcomesThatEndTheRun) {
  struct Case {
    std::string name;
    RequestResult list;
    bool tip = false;  // the command's tipOnUnauthorizedList
    std::string lines;
  };
  const std::string parse = "❌ Failed to parse functions list: ";
  const Case cases[] = {
      {"unreachable", failure("request failed: no route to " + kKey), false,
       "❌ Failed to get functions list: request failed: no route to ***\n"},
      {"401 with the tip", answer(401, R"({"message":"Unauthorized"})"), true,
       "❌ Failed to get functions list (status code: 401)\n{\"message\":\"Unauthorized\"}\n" +
           std::string(kTip)},
      {"401 without it", answer(401, "invalid key"), false,
       "❌ Failed to get functions list (status code: 401)\ninvalid key\n"},
      {"403, the tip only for 401", answer(403, "forbidden"), true,
       "❌ Failed to get functions list (status code: 403)\nforbidden\n"},
      {"500 echoing the key", answer(500, "bad key " + kKey), false,
       "❌ Failed to get functions list (status code: 500)\nbad key ***\n"},
      {"200 that does not read", answer(200, R"({"slug":")" + kKey + "\"}"), false,
       parse + "cannot read object into a list of functions\nResponse: {\"slug\":\"***\"}\n"},
      {"null", answer(200, "null"), false, "❌ No functions found\n"},
      {"empty array", answer(200, " [ ] "), false, "❌ No functions found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Copy copy;
    copy.list = c.list;
    copy.texts.tipOnUnauthorizedList = c.tip;
    const auto outcome = copy.run(all());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, head() + "list:\n" + c.lines);
    EXPECT_EQ(copy.listed, 1);
    EXPECT_TRUE(copy.fetched.empty());
    EXPECT_TRUE(copy.deploys.empty());
  }
}

platform::Error refused(int status, std::string body) {
  return {"download failed (status code: " + std::to_string(status) + ")", ErrorKind::kStatus,
          status, std::move(body)};
}

// Every way one download can fail, in the words of a source that names its
// failures or of one that has one line for all of them, secrets hidden; when
// nothing could be downloaded the run ends without a summary and nothing is
// deployed.
TEST(CopyPipeline, DownloadOutcomesThatFailAFunction) {
  struct Case {
    std::string name;
    zolvi::FetchedFunction fetched;
    std::string lines;
    bool namesFailures = false;
  };
  const platform::Error extraction{"the header is cut short for " + kKey, ErrorKind::kExtract};
  const Case cases[] = {
      {"a failure's message as it came", platform::fail("gone\nTip: x"),
       "⚠️  Download failed: gone\nTip: x\n"},
      {"a refused answer, its body after the message", std::unexpected(refused(404, kKey)),
       "⚠️  Download failed: download failed (status code: 404): ***\n"},
      {"a refused answer named", std::unexpected(refused(500, "no " + kKey)),
       "⚠️  Download failed (status code: 500): no ***\n", true},
      {"a bundle that did not extract", std::unexpected(extraction),
       "⚠️  Download failed: the header is cut short for ***\n"},
      {"a bundle that did not extract, named", std::unexpected(extraction),
       "⚠️  Failed to parse ESZIP: the header is cut short for ***\n", true},
      {"any other failure, named", platform::fail("unreachable " + kKey, ErrorKind::kSend),
       "⚠️  Download failed: unreachable ***\n", true},
      {"no files", files({}), "⚠️  No files found\n"},
      {"a name that no file can have", files({{"/index.ts", ""}, {"/a%2Fb.ts", ""}}),
       "⚠️  Download failed: file /a%2Fb.ts: its part \"a%2Fb.ts\" decodes to a \"/\"\n"},
      {"that name holding the key", files({{"/" + kKey + "%2F.ts", ""}}),
       "⚠️  Download failed: file /***%2F.ts: its part \"***%2F.ts\" decodes to a \"/\"\n"},
      {"a name that would forge a line", files({{"/a.ts\n✅ Deployed: x", ""}}),
       "⚠️  Download failed: file /a.ts\\x0a✅ Deployed: x: the name holds a control "
       "character "
       "(U+000A)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Copy copy;
    copy.texts.namesDownloadFailures = c.namesFailures;
    copy.bundles = {{"fn", c.fetched}};
    const auto outcome = copy.run(single("fn"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, head() +
                               "single:\nFunction: fn\n"
                               "download:\n"
                               "\n[1/1] Downloading: fn\n" +
                               c.lines + "\n❌ All functions failed to download\n");
    EXPECT_TRUE(copy.deploys.empty());
  }
}

// Only 200 and 201 are a deploy; every other answer, an entrypoint that is
// missing and a target that cannot be reached fail the function.
TEST(CopyPipeline, DeployOutcomes) {
  struct Case {
    std::string name;
    std::optional<RequestResult> verdict;  // none: the function has no index.ts
    std::string lines;
  };
  const Case cases[] = {
      {"200", answer(200, "{}"), "✅ Deploy successful\n"},
      {"201", answer(201, R"({"version":1})"), "✅ Deploy successful\n"},
      {"202", answer(202, "queued"), "⚠️  Deploy failed (status code: 202)\nqueued\n"},
      {"204", answer(204, ""), "⚠️  Deploy failed (status code: 204)\n\n"},
      {"400 echoing the key", answer(400, R"({"error":"bad key )" + kKey + "\"}"),
       "⚠️  Deploy failed (status code: 400)\n{\"error\":\"bad key ***\"}\n"},
      {"500", answer(500, "oops"), "⚠️  Deploy failed (status code: 500)\noops\n"},
      {"no index.ts", std::nullopt, "⚠️  index.ts file not found\n"},
      {"unreachable", failure("request failed: no route to " + kKey),
       "⚠️  Deploy failed: request failed: no route to ***\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Copy copy;
    if (c.verdict) {
      copy.bundles = {{"fn", indexOnly("// fn")}};
      copy.verdicts = {{"fn", *c.verdict}};
    } else {
      copy.bundles = {{"fn", files({{"/Index.ts", ""}, {"/index.tsx", ""}, {"/my-index.ts", ""}})}};
    }
    const bool deployed = c.lines == "✅ Deploy successful\n";
    const auto outcome = copy.run(single("fn"));
    EXPECT_EQ(outcome.status, deployed ? 0 : 1);
    const std::string end =
        deployed ? summary("completed\n", 1, 1)
                 : summary("partly completed\n", 1, 0, "\n❌ Failed to deploy:\n   - fn\n");
    EXPECT_EQ(outcome.out, head() + singleRun("fn", c.lines, c.verdict ? 1 : 3) + end);
    EXPECT_EQ(copy.deploys.size(), c.verdict ? 1u : 0u);
  }
}

// A file whose specifier led out of the function's folder is deployed under
// that "..", as shared code; other names are deployed as extracted, whatever
// dots the specifier held, and bundles without file URLs as today.
TEST(CopyPipeline, SharedCodeKeepsItsPlaceOutsideTheFunction) {
  Copy copy;
  copy.bundles = {{"fn", files({{"/index.ts", "main", "/index.ts"},
                                {"/_shared/cors.ts", "shared", "/../_shared/cors.ts"},
                                {"/_shared/cors.ts", "own", "/_shared/cors.ts"},
                                {"/_shared/deep.ts", "deep", "/../../_shared/deep.ts"},
                                {"/lib/x.ts", "resolved", "/lib/a/../x.ts"},
                                {"/_shared/y.ts", "dotted", "/%2E%2e/_shared/y.ts"},
                                {"/my%20file.ts", "blank", "/../_shared/my%20file.ts"},
                                {"/plain.ts", "no url"}})}};
  const auto outcome = copy.run(single("fn"));
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  ASSERT_EQ(copy.deploys.size(), 1u);
  EXPECT_EQ(copy.deploys[0].files, (std::map<std::string, std::string>{
                                       {"index.ts", "main"},
                                       {"../_shared/cors.ts", "shared"},
                                       {"_shared/cors.ts", "own"},
                                       {"../../_shared/deep.ts", "deep"},
                                       {"lib/x.ts", "resolved"},
                                       {"../_shared/y.ts", "dotted"},
                                       {"../my file.ts", "blank"},
                                       {"plain.ts", "no url"},
                                   }));
}

// In all mode the entry point of the source's list wins where it names a
// downloaded file (as a name or as a file URL); otherwise, and always in
// single mode, the first index.ts.
TEST(CopyPipeline, TheSourcesEntryPointIsKeptInAllMode) {
  struct Case {
    std::string name;
    std::string listedEntry;  // JSON
    std::string expected;     // empty: "index.ts file not found"
  };
  const Case cases[] = {
      {"a plain name", R"("main.ts")", "main.ts"},
      {"a name with a slash in front", R"("/main.ts")", "main.ts"},
      {"a nested entry", R"("./sub/index.ts")", "sub/index.ts"},
      {"a file URL", R"("file:///main.ts")", "main.ts"},
      {"a file URL needing decoding", R"("file:///my%20entry.ts")", "my entry.ts"},
      {"a file that was not downloaded", R"("gone.ts")", "lib/index.ts"},
      {"no entry point", "null", "lib/index.ts"},
      {"an empty one", R"("")", "lib/index.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Copy copy;
    copy.list = answer(200, R"([{"slug":"fn","entrypoint_path":)" + c.listedEntry + "}]");
    copy.bundles = {{"fn", files({{"/lib/index.ts", "helper"},
                                  {"/main.ts", "entry"},
                                  {"/sub/index.ts", "nested"},
                                  {"/my%20entry.ts", "blank"}})}};
    const auto outcome = copy.run(all());
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    ASSERT_EQ(copy.deploys.size(), 1u);
    EXPECT_EQ(copy.deploys[0].entrypoint, c.expected);
  }

  // Single mode has no list: a function whose entry is main.ts alone does
  // not copy, and one with an index.ts elsewhere starts that.
  Copy mainOnly;
  mainOnly.bundles = {{"fn", files({{"/main.ts", "entry"}})}};
  const auto refused = mainOnly.run(single("fn"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("⚠️  index.ts file not found\n"), std::string::npos)
      << refused.out;
  Copy nested;
  nested.bundles = {{"fn", files({{"/main.ts", "entry"}, {"/lib/index.ts", "helper"}})}};
  EXPECT_EQ(nested.run(single("fn")).status, 0);
  ASSERT_EQ(nested.deploys.size(), 1u);
  EXPECT_EQ(nested.deploys[0].entrypoint, "lib/index.ts");
}

// Each function counts once, as deployed or as failed in the phase where it
// failed; the deploys go on after a failure, and the run is complete only
// when every function was deployed.
TEST(CopyPipeline, SummaryCountsEveryFunction) {
  struct Case {
    std::string name;
    std::vector<std::string> notDownloaded;
    std::vector<std::string> refused;
    std::string verdict;
    std::string lists;
  };
  const Case cases[] = {
      {"all deployed", {}, {}, "completed\n", ""},
      {"one not downloaded", {"b"}, {}, "partly completed\n", "\n❌ Failed to download:\n   - b\n"},
      {"one refused", {}, {"a"}, "partly completed\n", "\n❌ Failed to deploy:\n   - a\n"},
      {"both kinds",
       {"a"},
       {"b", "c"},
       "partly completed\n",
       "\n❌ Failed to download:\n   - a\n\n❌ Failed to deploy:\n   - b\n   - c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Copy copy;
    copy.list = answer(200, R"([{"slug":"a"},{"slug":"b"},{"slug":"c"}])");
    for (const std::string slug : {"a", "b", "c"}) copy.bundles[slug] = indexOnly("// " + slug);
    for (const std::string& slug : c.notDownloaded) copy.bundles.erase(slug);
    for (const std::string& slug : c.refused) copy.verdicts[slug] = answer(500, "no");
    const auto outcome = copy.run(all());
    const std::size_t failed = c.notDownloaded.size() + c.refused.size();
    EXPECT_EQ(outcome.status, failed == 0 ? 0 : 1);
    EXPECT_TRUE(outcome.out.ends_with(summary(c.verdict, 3, 3 - failed, c.lists))) << outcome.out;
    EXPECT_EQ(copy.deploys.size(), 3 - c.notDownloaded.size());
  }
}

// The whole output of a run with a failure in each phase: the deploys are
// numbered over the downloaded functions only.
TEST(CopyPipeline, APartialRunGoesOnAfterEachFailure) {
  Copy copy;
  copy.list = answer(200, R"([{"slug":"a"},{"slug":"b"},{"slug":"c"}])");
  copy.bundles = {{"b", indexOnly("// b")}, {"c", indexOnly("// c")}};
  copy.verdicts = {{"c", answer(500, R"({"error":"disk full"})")}};
  const auto outcome = copy.run(all());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, head() +
                             "list:\n"
                             "✅ Found 3 function(s):\n   - a\n   - b\n   - c\n"
                             "download:\n"
                             "\n[1/3] Downloading: a\n"
                             "⚠️  Download failed: no bundle for a\n"
                             "\n[2/3] Downloading: b\n"
                             "✅ Download successful (1 file(s))\n"
                             "\n[3/3] Downloading: c\n"
                             "✅ Download successful (1 file(s))\n"
                             "\n✅ Successfully downloaded 2/3 function(s)\n"
                             "\n📤 Step 3/3: Deploying to target instance...\n"
                             "\n[1/2] Deploying: b\n"
                             "✅ Deploy successful\n"
                             "\n[2/2] Deploying: c\n"
                             "⚠️  Deploy failed (status code: 500)\n"
                             "{\"error\":\"disk full\"}\n" +
                             summary("partly completed\n", 3, 1,
                                     "\n❌ Failed to download:\n   - a\n"
                                     "\n❌ Failed to deploy:\n   - c\n"));
}

// Slugs from the source's list are shown masked wherever they appear, yet
// asked for and deployed as they are.
TEST(CopyPipeline, ListedSlugsHoldingAKeyAreShownMasked) {
  const std::string a = "a-" + kKey;
  const std::string b = kKey + "-b";
  Copy copy;
  copy.list = answer(200, R"([{"slug":")" + a + R"("},{"slug":")" + b + R"("}])");
  copy.bundles = {{a, indexOnly("// a")}};
  copy.verdicts = {{a, answer(500, "oops")}};
  const auto outcome = copy.run(all());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, head() +
                             "list:\n"
                             "✅ Found 2 function(s):\n   - a-***\n   - ***-b\n"
                             "download:\n"
                             "\n[1/2] Downloading: a-***\n"
                             "✅ Download successful (1 file(s))\n"
                             "\n[2/2] Downloading: ***-b\n"
                             "⚠️  Download failed: no bundle for ***-b\n"
                             "\n✅ Successfully downloaded 1/2 function(s)\n"
                             "\n📤 Step 3/3: Deploying to target instance...\n"
                             "\n[1/1] Deploying: a-***\n"
                             "⚠️  Deploy failed (status code: 500)\noops\n" +
                             summary("partly completed\n", 2, 0,
                                     "\n❌ Failed to download:\n   - ***-b\n"
                                     "\n❌ Failed to deploy:\n   - a-***\n"));
  EXPECT_EQ(copy.fetched, (std::vector<std::string>{a, b}));
  ASSERT_EQ(copy.deploys.size(), 1u);
  EXPECT_EQ(copy.deploys[0].slug, a);
}

// One mask covers every line: a typed slug holding a key shows it masked,
// both ends are shown as typed but for the password of a URL, which is also
// masked where a server echoes it. A key shorter than eight characters is
// masked nowhere.
TEST(CopyPipeline, TypedValuesAreShownAsTyped) {
  Copy copy;
  copy.sourceName = "http://reader:source-password@127.0.0.1:1";
  copy.targetName = "http://admin:tp@127.0.0.1:2";
  copy.keys = {kKey, "127"};
  copy.urls = {copy.sourceName, copy.targetName};
  const std::string slug = "fn-127-" + kKey;
  copy.bundles = {{slug, indexOnly("// fn")}};
  copy.verdicts = {{slug, answer(500, "no access for " + copy.targetName + " or source-password")}};
  const auto outcome = copy.run(single(slug));
  const std::string shownSource = "http://reader:***@127.0.0.1:1";
  const std::string shownTarget = "http://admin:***@127.0.0.1:2";
  const std::string shownSlug = "fn-127-***";
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(
      outcome.out,
      head(shownSource, shownTarget) +
          singleRun(shownSlug, "⚠️  Deploy failed (status code: 500)\nno access for " +
                                   shownTarget + " or ***\n") +
          summary("partly completed\n", 1, 0, "\n❌ Failed to deploy:\n   - " + shownSlug + "\n",
                  shownSource, shownTarget));
}

// The target of both commands posts each function to the instance's deploy
// endpoint with the instance key; a target that cannot be reached is an
// error of the request, which the pipeline reports.
TEST(CopyPipeline, TargetInstancePostsEachFunctionWithItsKey) {
  testsupport::FakeServer server(
      [](const testsupport::RecordedRequest&) { return testsupport::jsonReply(201, "{}"); });
  const platform::http::Client http;
  const zolvi::CopyTarget target = zolvi::targetInstance(http, server.url(), kKey);
  EXPECT_EQ(target.name, server.url());
  std::vector<FileItem> sent{{"index.ts", "// fn"}};
  const RequestResult result =
      target.deploy("my fn", DeployMetadata{"index.ts", "My Function", false}, std::move(sent));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 201);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/edge-api/v1/projects/default/functions/deploy?slug=my%20fn");
  EXPECT_EQ(requests[0].header("apiKey"), kKey);
  EXPECT_FALSE(requests[0].hasHeader("Authorization"));
  auto parts = requests[0].partsByName();
  EXPECT_EQ(parts["slug"].content, "my fn");
  EXPECT_EQ(parts["metadata"].content,
            R"({"entrypoint_path":"index.ts","name":"My Function","verify_jwt":false})");
  EXPECT_EQ(parts["index.ts"].content, "// fn");

  const testsupport::RefusedPort refused;
  const RequestResult unreachable = zolvi::targetInstance(http, refused.url(), kKey)
                                        .deploy("fn", DeployMetadata{"index.ts", "fn", true}, {});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, ErrorKind::kSend);
  EXPECT_TRUE(unreachable.error().message.starts_with("request failed: "))
      << unreachable.error().message;
}

}  // namespace
