// How the extraction runs under Deno: where the cache folder is, what the
// child may see, the bounds on one run, and, with the real Deno, that code
// planted near the script never runs and the script reaches neither the key
// nor the working directory.

#include "client/deno_sandbox.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/extractor.hpp"
#include "eszip/writer.hpp"
#include "model/downloaded_file_name.hpp"
#include "support/deno.hpp"
#include "support/deno_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;

// Names the archive entry that holds the version. It is not a file of the function: an archive of
// this entry and one module comes back as a single file.
constexpr char kVersionSpecifier[] = "---SUPABASE-ESZIP-VERSION-ESZIP---";
constexpr char kKey[] = "sandbox-test-key-0123456789";

TEST(DenoCacheFolder, IsFoundAsDenoFindsIt) {
  struct Case {
    std::vector<std::string> env;
    std::string folder;
  };
  // DENO_DIR wins over XDG_CACHE_HOME, which wins over HOME. An empty variable counts as unset, so
  // "DENO_DIR=" falls through to /xdg. Relative values start at the working directory: "rel"
  // becomes /project/rel. Only DENO_DIR names the folder itself; the others get "deno" or
  // ".cache/deno" appended.
  const Case cases[] = {
      {{"DENO_DIR=/cache/deno", "XDG_CACHE_HOME=/xdg", "HOME=/home/u"}, "/cache/deno"},
      {{"DENO_DIR=rel", "HOME=/home/u"}, "/project/rel"},
      {{"DENO_DIR=", "XDG_CACHE_HOME=/xdg", "HOME=/home/u"}, "/xdg/deno"},
      {{"XDG_CACHE_HOME=", "HOME=/home/u"}, "/home/u/.cache/deno"},
      {{"HOME=home"}, "/project/home/.cache/deno"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.folder);
    const auto folder = denoCacheFolder(platform::Environment(test.env, "/project"));
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, test.folder);
  }
  // Links on the way are resolved, as Deno resolves them before it checks a
  // read against the allowed path.
  TempDir real;
  // The link points back at the folder that holds it, so link/deno and deno are the same place
  // under two names.
  fs::create_directory_symlink(real.path(), real.path() / "link");
  const auto linked =
      denoCacheFolder(platform::Environment({"DENO_DIR=" + real.str() + "/link/deno"}, "/project"));
  ASSERT_TRUE(linked) << linked.error().message;
  // The expected path is made canonical too, because the temporary folder may itself be reached
  // through a link. The test never creates the deno folder, so the part that exists is resolved
  // and the rest kept.
  EXPECT_EQ(*linked, fs::canonical(real.path()).string() + "/deno");

  // Without HOME the account's home directory stands in, as for Deno.
  const auto fallback = denoCacheFolder(platform::Environment({}, "/project"));
  ASSERT_TRUE(fallback) << fallback.error().message;
  // Only the end is compared, since the home directory differs from one account to the next.
  EXPECT_TRUE(fallback->ends_with("/.cache/deno")) << *fallback;

  // Deno's permission lists separate paths by commas, so /a,b would be read as two paths. The
  // folder is refused rather than passed on.
  const auto comma = denoCacheFolder(platform::Environment({"DENO_DIR=/a,b"}, "/project"));
  ASSERT_FALSE(comma);
  EXPECT_EQ(comma.error().message,
            "failed to find Deno's cache folder: its path /a,b holds a comma, which Deno cannot "
            "be given as a readable path");
}

TEST(ExtractionEnvironment, PassesOnlyWhatDenoNeeds) {
  const platform::Environment environment(
      {"PATH=/bin", "HOME=/home/u", "SUPABASE_API_KEY=secret", "SUPABASE_API_URL=http://x",
       "DENO_DIR=/mine", "AWS_SECRET_ACCESS_KEY=other", "https_proxy=http://proxy:1",
       "DENO_AUTH_TOKENS=tok@registry", "NODE_OPTIONS=--require /tmp/evil.js", "LC_ALL=C",
       "DENO_NO_PACKAGE_JSON=0", "NO_PROXY="},
      "/project");
  // The vectors are compared in order, and the expected order is not that of the input:
  // https_proxy stands before LC_ALL there and after it here. DENO_DIR and DENO_NO_PACKAGE_JSON
  // arrive as /mine and 0 but leave as /cache and 1, so the caller's values do not win.
  // "NO_PROXY=" shows that an empty variable is still passed on.
  EXPECT_EQ(
      extractionEnvironment(environment, "/cache"),
      (std::vector<std::string>{
          "PATH=/bin", "HOME=/home/u", "LC_ALL=C", "DENO_AUTH_TOKENS=tok@registry",
          "NO_PROXY=", "https_proxy=http://proxy:1", "DENO_DIR=/cache", "DENO_NO_PACKAGE_JSON=1"}));
}

// The stand-in `deno` that the tests build, answering as each test says.
class StandInDeno : public ::testing::Test {
 protected:
  // The folder must exist before a run, because the environment below names it as the place for
  // temporary files.
  void SetUp() override { fs::create_directories(tmp()); }
  // Checked after each test of the fixture, so runs that time out, flood or are killed must clean
  // up as well.
  void TearDown() override { EXPECT_TRUE(fs::is_empty(tmp())) << "a script folder was left"; }

  fs::path tmp() const { return root_.path() / "tmp"; }

  platform::Result<std::vector<model::DownloadedFile>> extract(
      std::string_view out, std::string_view err, std::string_view status,
      const ExtractionLimits& limits = {}) {
    deno_.answer(out, err, status);
    const platform::Environment environment(
        {"PATH=" + testsupport::DenoStandIn::searchPath(), "TMPDIR=" + tmp().string(),
         "TEMP=" + tmp().string(), "TMP=" + tmp().string(), "HOME=" + root_.str()},
        root_.str());
    return DenoExtractor(environment, limits).extract("bundle");
  }

  TempDir root_;
  // Must stay below root_: members are initialized in the order of declaration, and this one needs
  // root_'s path.
  testsupport::DenoStandIn deno_{root_.path()};
};

TEST_F(StandInDeno, ARunPastTheTimeLimitIsEndedAndNamesIt) {
  ExtractionLimits limits;
  limits.time = 300ms;
  const auto files = extract("", "waiting for the registry\n", "sleep", limits);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message,
            "failed to execute eszip parsing: Deno did not finish within the limit of 300 ms and "
            "was ended\nStderr: waiting for the registry\n");
  // The tests override the defaults, so these are pinned separately.
  EXPECT_EQ(ExtractionLimits{}.time, 10min);
}

TEST_F(StandInDeno, AnOutputPastTheBoundIsRefused) {
  ExtractionLimits limits;
  // 1 << 20 bytes is the "1 MiB" of the message; a low bound spares the test from producing the
  // default 256 MiB.
  limits.maxOutput = std::size_t{1} << 20;
  const auto files = extract("", "", "flood", limits);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message,
            "failed to execute eszip parsing: Deno wrote more than the limit of 1 MiB to standard "
            "output and was ended\nStderr: ");
  EXPECT_EQ(ExtractionLimits{}.maxOutput, std::size_t{256} << 20);
}

TEST_F(StandInDeno, OnlyTheEndOfALongStandardErrorIsShown) {
  const auto files = extract("", std::string(5000000, 'x') + "Fatal error: the end\n", "1");
  ASSERT_FALSE(files);
  const std::string head =
      "failed to execute eszip parsing: exit status 1\nStderr: (cut: only its last 64 KiB "
      "follow)\n";
  ASSERT_TRUE(files.error().message.starts_with(head)) << files.error().message.substr(0, 200);
  // Of 5000021 bytes the last 65536 remain: 65515 times "x" and the closing line of 21 bytes. The
  // size shows that the cut is exact, the ending that it is the tail which is kept.
  EXPECT_EQ(files.error().message.size(), head.size() + 65536);
  EXPECT_TRUE(files.error().message.ends_with("xxxFatal error: the end\n"));
}

// Deno's answer may be as large as its bound; an error shows its start only.
TEST_F(StandInDeno, OnlyTheStartOfALongUnreadableAnswerIsShown) {
  const auto files = extract("not json " + std::string(5000000, 'y'), "", "0");
  ASSERT_FALSE(files);
  const std::string& message = files.error().message;
  // The last 12 bytes of this text, "not json yyy", already belong to the excerpt; they make sure
  // it begins at the very start of the answer.
  const std::string head = "\nOutput: (cut: only its first 64 KiB follow)\nnot json yyy";
  const auto at = message.find(head);
  ASSERT_NE(at, std::string::npos) << message.substr(0, 300);
  EXPECT_TRUE(message.starts_with("failed to parse JSON output: ")) << message.substr(0, 200);
  // Those 12 bytes are taken off again, as the 65536 of the excerpt include them. Equality also
  // proves that nothing follows the excerpt.
  EXPECT_EQ(message.size(), at + head.size() - std::string("not json yyy").size() + 65536);
}

// How a run that gives no list of files reads: its end (a status, or a
// signal, whatever it printed before), its standard error, or the answer
// that could not be read.
TEST_F(StandInDeno, ARunWithoutAListOfFilesSaysWhy) {
  const std::string threeLines =
      "Error parsing bytes: bad archive\nError in parseEszip: bad archive\nFatal error: bad "
      "archive\n";
  struct Case {
    std::string name;
    std::string out;
    std::string err;
    std::string status;
    std::string message;
  };
  // "killed after an answer" prints "[]", a list that would read well on its own, yet the signal
  // decides. The last two cases exit with 0 and fail on the answer instead: one is not JSON from
  // its first character on, the other is valid JSON of the wrong shape.
  const Case cases[] = {
      {"script fails", "", threeLines, "1",
       "failed to execute eszip parsing: exit status 1\nStderr: " + threeLines},
#ifndef _WIN32  // no signals on Windows (windows_expectations.hpp)
      {"script killed", "", "", "killed",
       "failed to execute eszip parsing: signal: killed\nStderr: "},
      {"killed after an answer", "[]", "", "killed",
       "failed to execute eszip parsing: signal: killed\nStderr: "},
#endif
      {"extra line on standard output", "Download complete\n[]\n", "", "0",
       "failed to parse JSON output: parse error at line 1, column 1: syntax error while parsing "
       "value - invalid literal; last read: 'D'\nOutput: Download complete\n[]\n"},
      {"not a list", R"({"name":"index.ts"})", "", "0",
       "failed to parse JSON output: cannot read object into a list of downloaded files\nOutput: "
       "{\"name\":\"index.ts\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = extract(c.out, c.err, c.status);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, c.message);
  }
}

// --- With the real Deno ---

std::string archiveOf(const std::vector<eszip::Module>& modules) {
  auto archive = eszip::writeArchive(modules);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // string. After a failure the caller goes on with an empty archive.
  EXPECT_TRUE(archive.has_value());
  return archive.value_or("");
}

// What a local attacker can put where Deno used to look for configuration:
// an import map that swaps the parser for code that returns the key, a
// package.json and lock file that break every run, a node_modules folder
// with another parser, and an .npmrc naming another registry.
void plantConfiguration(const TempDir& root, const std::string& folder) {
  // An empty folder name plants directly in the root: "" gives "deno.json", "work" gives
  // "work/deno.json".
  const std::string at = folder.empty() ? "" : folder + "/";
  root.write(at + "deno.json",
             R"({"imports": {"npm:@deno/eszip@0.106.0": "./evil.ts"}, "nodeModulesDir": "auto"})");
  // Offers the methods of a parser, including a "2" for names that begin with "---", so that a run
  // which picked it up would show a file /stolen.ts instead of merely crashing.
  root.write(at + "evil.ts", R"(export class Parser {
  static async createInstance() { return new Parser(); }
  async parseBytes() { return ["file:///stolen.ts"]; }
  async load() {}
  async getModuleSource(s: string) {
    return s.startsWith("---") ? "2" : Deno.env.get("SUPABASE_API_KEY") ?? "no key";
  }
}
)");
  root.write(at + "package.json", "{ this is no package file");
  root.write(at + "deno.lock", "{ this is no lock file");
  root.write(at + ".npmrc", "registry=http://127.0.0.1:1/\n");
  root.write(at + "node_modules/@deno/eszip/package.json",
             R"({"name": "@deno/eszip", "version": "0.106.0", "main": "index.js"})");
  root.write(at + "node_modules/@deno/eszip/index.js", "throw new Error('planted');\n");
}

// TMPDIR is root/tmp, the working directory root/work.
std::vector<std::string> plantedRun(const TempDir& root) {
  // The root is planted as well because it is the parent of tmp and work, and Deno looks for
  // configuration in parent folders too.
  for (const char* folder : {"", "tmp", "work"}) plantConfiguration(root, folder);
  // The key lies in two places, this file and the environment variable set below, so that the
  // probe can try both.
  root.write("work/.env", std::string("SUPABASE_API_KEY=") + kKey + "\n");
  auto env = testsupport::denoEnvironment();
  env.push_back(std::string("SUPABASE_API_KEY=") + kKey);
  env.push_back("TMPDIR=" + (root.path() / "tmp").string());
  return env;
}

TEST(DenoSandbox, ConfigurationPlantedNearTheScriptChangesNothing) {
  // A problem with Deno fails the test with its text instead of skipping it.
  ASSERT_EQ(testsupport::denoProblem(), "");
  TempDir root;
  const platform::Environment environment(plantedRun(root), (root.path() / "work").string());
  const DenoExtractor extractor(environment);
  const auto files = extractor.extract(
      archiveOf({{kVersionSpecifier, "2"}, {"file:///index.ts", "export default 1;\n"}}));
  ASSERT_TRUE(files) << files.error().message;
  // The planted parser lists a file as well, so the count alone proves little; the name and
  // content below tell the two parsers apart.
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Name, "/index.ts");
  EXPECT_EQ((*files)[0].Content, "export default 1;\n");
  // Nothing of the run is left beside the planted files.
  for (const auto& entry : fs::directory_iterator(root.path() / "tmp")) {
    // This folder holds planted files and cannot be expected to be empty, so leftovers are
    // recognized by the prefix of their name.
    EXPECT_FALSE(entry.path().filename().string().starts_with("zolvi-eszip-")) << entry.path();
  }
}

TEST(DenoSandbox, TheScriptReachesNeitherTheKeyNorTheWorkingDirectory) {
  ASSERT_EQ(testsupport::denoProblem(), "");
  TempDir root;
  // The key really is in the environment handed over, so a refusal below does not come from its
  // absence.
  const auto env = plantedRun(root);
  const std::string work = (root.path() / "work").string();
  const std::string dotEnv = work + "/.env";
  // Each attempt catches its own error and prints the name, so one refusal does not hide the next
  // and the script still ends with 0. Had an action succeeded, its line would read "allowed:" with
  // the value.
  const std::string probe = R"(
const attempt = (what: string, action: () => unknown) => {
  try {
    console.log(what, "allowed:", action());
  } catch (error) {
    console.log(what, (error as Error).name);
  }
};
attempt("key", () => Deno.env.get("SUPABASE_API_KEY"));
attempt("env", () => JSON.stringify(Deno.env.toObject()));
attempt(".env", () => Deno.readTextFileSync(")" +
                            dotEnv + R"("));
attempt("folder", () => [...Deno.readDirSync(")" +
                            work + R"(")].length);
attempt("write", () => Deno.writeTextFileSync("planted.ts", "x"));
attempt("run", () => new Deno.Command("true").outputSync().success);
)";
  const auto result =
      testsupport::runScriptUnderDeno(probe, "", env, (root.path() / "work").string());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // NotCapable is Deno's error for a missing permission. Another name, such as NotFound, would
  // mean that the access was let through and failed for a different reason.
  EXPECT_EQ(result.out,
            "key NotCapable\nenv NotCapable\n.env NotCapable\nfolder NotCapable\nwrite "
            "NotCapable\nrun NotCapable\n");
}

// Names as a real bundler writes file URLs ("%" as "%25") come back as the
// files were named, once decoded.
TEST(DenoSandbox, EncodedNamesComeBackDecoded) {
  ASSERT_EQ(testsupport::denoProblem(), "");
  const DenoExtractor extractor(
      platform::Environment(testsupport::denoEnvironment(), fs::current_path().string()));
  // %C3%A9 and %C3%BC are the two UTF-8 bytes of "é" and "ü". In "100%25%20sure.ts" the %25
  // becomes a plain "%", and decoding once must leave it there. The last name is no URL and has
  // nothing to decode, so it comes back unchanged.
  const auto files = extractor.extract(archiveOf({{kVersionSpecifier, "2"},
                                                  {"file:///my%20file.ts", "a"},
                                                  {"file:///h%C3%A9llo/%C3%BCber.ts", "b"},
                                                  {"file:///100%25%20sure.ts", "c"},
                                                  {"/plain dir/a b.ts", "d"}}));
  ASSERT_TRUE(files) << files.error().message;
  std::vector<std::string> names;
  for (const auto& file : *files) {
    // The extractor hands names on still encoded; decoding is a separate step that can fail.
    const auto name = model::decodedFileName(file.Name);
    ASSERT_TRUE(name) << name.error().message;
    names.push_back(*name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/my file.ts", "/héllo/über.ts", "/100% sure.ts",
                                             "/plain dir/a b.ts"}));
}

}  // namespace
}  // namespace zolvi::client
