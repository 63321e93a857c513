// `zolvi download` against a loopback server, with a stand-in `deno` on the
// PATH given to the binary: a shell script that records how it was run (its
// arguments, working directory, environment, the script file, its folder and
// its standard input) and then answers as the test told it to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "client/extraction_script.hpp"
#include "support/compress.hpp"
#include "support/fake_server.hpp"
#include "support/files.hpp"
#include "support/raw_server.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::bundleReply;
using testsupport::FakeServer;
using testsupport::readFile;
using testsupport::Reply;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr char kKey[] = "download-key";
constexpr char kBundlePath[] = "/api/edge-api/v1/projects/default/functions/hello-world/body";
constexpr char kHeading[] = "📥 Downloading function: hello-world\n";

// Records into $RECORD and answers with answer.out, answer.err and
// answer.status from there.
constexpr char kStandInDeno[] = R"SH(#!/bin/sh
record="$(dirname "$0")/../record"
printf '%s\n' "$@" >"$record/args"
pwd >"$record/cwd"
env | grep -v -E '^(PWD|OLDPWD|SHLVL|_)=' | sort >"$record/env"
for script; do :; done
cp "$script" "$record/script.ts"
stat -c %a "$script" >"$record/script.mode"
stat -c %a "$(dirname "$script")" >"$record/folder.mode"
cat >"$record/stdin"
cat "$record/answer.out"
cat "$record/answer.err" >&2
status=$(cat "$record/answer.status")
if [ "$status" = killed ]; then kill -9 $$; fi
if [ "$status" = sleep ]; then echo $$ >"$record/pid.tmp"; mv "$record/pid.tmp" "$record/pid"; exec sleep 60; fi
exit "$status"
)SH";

// The permission bits that a file created with `mode` gets under the
// current umask.
unsigned maskedMode(unsigned mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// Starts `argv` in `cwd` without waiting for it; its output goes nowhere.
pid_t startInBackground(const std::vector<std::string>& argv, const std::string& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Whatever the test runner ignores, the tool starts as from a terminal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &interrupts);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// The process id that the stand-in writes once it runs; -1 when it never does.
pid_t awaitPid(const fs::path& file) {
  for (int i = 0; i < 1500 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fs::exists(file) ? std::stoi(readFile(file)) : -1;
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class DownloadCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "bin");
    fs::create_directories(root_.path() / "record");
    fs::create_directories(tmp());
    fs::create_directories(project());
    const auto deno = root_.write("bin/deno", kStandInDeno);
    fs::permissions(deno, fs::perms::owner_all);
    answer("[]\n");
  }

  // The script files of every run are gone, whatever happened in it.
  void TearDown() override { EXPECT_TRUE(fs::is_empty(tmp())) << "a script file was left"; }

  fs::path tmp() const { return root_.path() / "tmp"; }
  fs::path project() const { return root_.path() / "project"; }
  fs::path record(const std::string& name) const { return root_.path() / "record" / name; }
  std::string recorded(const std::string& name) const { return readFile(record(name)); }

  void answer(std::string_view out, std::string_view err = "", std::string_view status = "0") {
    root_.write("record/answer.out", out);
    root_.write("record/answer.err", err);
    root_.write("record/answer.status", status);
  }

  // `zolvi download -s hello-world` with `extraArgs`, the stand-in deno on the
  // PATH (unless another PATH is given) and the loopback server's URL (unless
  // another is given).
  RunResult download(std::vector<std::string> extraArgs = {}, const std::string& path = {},
                     const std::string& url = {}) {
    return testsupport::runProgram(commandLine(std::move(extraArgs), path, url),
                                   {{}, project().string(), ""});
  }

  // The tool's whole environment is set, so that the test sees exactly what
  // of it reaches the child: the key and the marker must not.
  std::vector<std::string> commandLine(std::vector<std::string> extraArgs,
                                       const std::string& path = {},
                                       const std::string& url = {}) const {
    std::vector<std::string> argv{"/usr/bin/env",
                                  "-i",
                                  "SUPABASE_API_URL=" + (url.empty() ? server_.url() : url),
                                  std::string("SUPABASE_API_KEY=") + kKey,
                                  "PATH=" + (path.empty() ? standInPath() : path),
                                  "TMPDIR=" + tmp().string(),
                                  "HOME=" + home(),
                                  "LANG=C.UTF-8",
                                  "ZOLVI_TEST_MARKER=seen",
                                  testsupport::zolviBinary(),
                                  "download",
                                  "-s",
                                  "hello-world"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    return argv;
  }

  std::string home() const { return (root_.path() / "home").string(); }
  std::string standInPath() const { return (root_.path() / "bin").string() + ":/usr/bin:/bin"; }

  TempDir root_;
  FakeServer server_;
};

// A body of this type the loopback server sends as given, never compressed.
constexpr char kOctets[] = "application/octet-stream";

TEST_F(DownloadCommand, RunsDenoOnTheDecodedBundleAndWritesWhatItExtracts) {
  const std::string bundle = "ESZIP2.3 bundle bytes \x01\x02\xff";
  server_.setReply(bundleReply(testsupport::brotli(bundle), "br"));
  answer(R"([{"name":"/index.ts","content":"import './lib/deep/util.ts';\n"},)"
         R"({"name":"/lib/deep/util.ts","content":"export const greeting = \"héllo\";\n"},)"
         R"({"name":"plain.ts","content":""},)"
         R"({"name":"/index.ts","content":"// replaced\n"}])"
         "\n",
         "Warning: the runtime may warn on standard error\n");

  const auto result = download({"-o", "downloads/2024"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "\n✅ Successfully downloaded 4 file(s):\n\n"
                            "   ✓ /index.ts (29 bytes)\n"
                            "   ✓ /lib/deep/util.ts (34 bytes)\n"
                            "   ✓ plain.ts (0 bytes)\n"
                            "   ✓ /index.ts (12 bytes)\n"
                            "\n📁 Files saved to: downloads/2024/hello-world\n");

  // The request: exactly the key and the offer of both codings.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kBundlePath);
  EXPECT_EQ(requests[0].header("apiKey"), kKey);
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "br, gzip");
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[0].headers) {
    if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_")) names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Encoding", "apiKey", "Host"}));

  // The run: the script from an owner-only file in a fresh owner-only folder
  // in TMPDIR, which is also the working directory; no configuration, only
  // the cache readable (HOME's, as DENO_DIR is unset), only the variables
  // that Deno needs; the decoded bundle on standard input.
  const std::string folder = std::regex_replace(recorded("cwd"), std::regex("\n$"), "");
  EXPECT_TRUE(std::regex_match(folder, std::regex(tmp().string() + "/zolvi-eszip-[A-Za-z0-9]{6}")))
      << folder;
  const std::string cache = fs::weakly_canonical(home() + "/.cache/deno").string();
  EXPECT_EQ(recorded("args"),
            "run\n--no-config\n--no-lock\n--node-modules-dir=none\n"
            "--allow-env=_ISEXE_TEST_PLATFORM_,NODE_V8_COVERAGE,UNDICI_NO_FG,"
            "JEST_WORKER_ID\n--allow-read=" +
                cache + "\n" + folder + "/parse-eszip.ts\n");
  EXPECT_EQ(recorded("script.ts"), zolvi::client::extractionScript());
  EXPECT_EQ(recorded("script.mode"), "600\n");
  EXPECT_EQ(recorded("folder.mode"), "700\n");
  EXPECT_EQ(recorded("stdin"), bundle);
  EXPECT_EQ(recorded("env"), "DENO_DIR=" + cache + "\nDENO_NO_PACKAGE_JSON=1\nHOME=" + home() +
                                 "\nLANG=C.UTF-8\nPATH=" + standInPath() +
                                 "\nTMPDIR=" + tmp().string() + "\n");

  // Missing directories are made on the way; a later file of the same name wins.
  const fs::path out = project() / "downloads/2024/hello-world";
  EXPECT_EQ(readFile(out / "index.ts"), "// replaced\n");
  EXPECT_EQ(readFile(out / "lib/deep/util.ts"), "export const greeting = \"héllo\";\n");
  EXPECT_EQ(readFile(out / "plain.ts"), "");
  EXPECT_EQ(modeOf(out / "index.ts"), maskedMode(0644));
  EXPECT_EQ(modeOf(out / "lib/deep"), maskedMode(0755));
  EXPECT_EQ(modeOf(project() / "downloads"), maskedMode(0755));
}

// Only "br" and "gzip", in any letter case, are undone; every other value
// leaves the body as it came.
TEST_F(DownloadCommand, DecodesBrAndGzipOnly) {
  const std::string bundle = "the bundle";
  const std::string brotli = testsupport::brotli(bundle);
  const std::string gzip = testsupport::gzip(bundle);
  struct Case {
    std::string coding;
    std::string body;
    std::string bundle;
  };
  const Case cases[] = {
      {"br", brotli, bundle},       {"gzip", gzip, bundle},  {"", bundle, bundle},
      {"identity", bundle, bundle}, {"BR", brotli, bundle},  {"GZIP", gzip, bundle},
      {"x-gzip", gzip, gzip},       {"deflate", gzip, gzip}, {"br, gzip", brotli, brotli},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Content-Encoding: " + c.coding);
    server_.setReply(bundleReply(c.body, c.coding));
    const auto result = download();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(kHeading) + "⚠️  No files found\n");
    EXPECT_EQ(recorded("stdin"), c.bundle);
    fs::remove(record("stdin"));
  }
  EXPECT_FALSE(fs::exists(project() / "hello-world")) << "no files, no directory";
}

std::string truncated(std::string text) {
  text.resize(text.size() / 2);
  return text;
}

std::string withBadChecksum(std::string gzip) {
  gzip[gzip.size() - 8] ^= 0x55;  // the CRC-32 of the trailer
  return gzip;
}

// Every failure ends with one "❌ Download failed" line holding the whole
// chain of causes, status 1, and nothing written.
TEST_F(DownloadCommand, ReportsEveryFailureInOneLine) {
  const std::string bundle = "the bundle";
  const std::string threeLines =
      "Error parsing bytes: bad archive\nError in parseEszip: bad archive\nFatal error: bad "
      "archive\n";
  struct Case {
    std::string name;
    Reply reply;
    std::string answerOut;
    std::string answerErr;
    std::string answerStatus;
    std::string message;  // after "❌ Download failed: "
  };
  const std::string gzipBody = testsupport::gzip(R"({"message":"boom"})");
  const Case cases[] = {
      {"not found, empty body", Reply{404, "", kOctets, {}}, "[]", "", "0",
       "download failed (status code: 404): "},
      {"any status but 200", Reply{201, "created", kOctets, {}}, "[]", "", "0",
       "download failed (status code: 201): created"},
      {"error body shown as sent", Reply{500, gzipBody, kOctets, {{"Content-Encoding", "gzip"}}},
       "[]", "", "0", "download failed (status code: 500): " + gzipBody},
      {"gzip, empty body", bundleReply("", "gzip"), "[]", "", "0",
       "failed to create gzip decompressor: gzip: unexpected end of input"},
      {"gzip, no gzip at all", bundleReply("plain text", "gzip"), "[]", "", "0",
       "failed to create gzip decompressor: gzip: invalid header"},
      {"gzip, damaged", bundleReply(withBadChecksum(testsupport::gzip(bundle)), "gzip"), "[]", "",
       "0", "failed to read response data: gzip: incorrect data check"},
      {"gzip, cut short", bundleReply(truncated(testsupport::gzip(bundle)), "gzip"), "[]", "", "0",
       "failed to read response data: gzip: unexpected end of input"},
      {"br, cut short", bundleReply(truncated(testsupport::brotli(std::string(4096, 'x'))), "br"),
       "[]", "", "0", "failed to read response data: brotli: unexpected end of input"},
      {"br, damaged", bundleReply("\xff\xff\xff\xff not brotli", "br"), "[]", "", "0",
       "failed to read response data: brotli: invalid data (padding 2)"},
      {"br, trailing bytes", bundleReply(testsupport::brotli(bundle) + "extra", "br"), "[]", "",
       "0", "failed to read response data: brotli: trailing data after end of stream"},
      {"br, decompression bomb", bundleReply(testsupport::brotliOfZeros((256u << 20) + 1), "br"),
       "[]", "", "0",
       "failed to read response data: decoded response body exceeds the limit of 256 MiB"},
      {"script fails", bundleReply(bundle), "", threeLines, "1",
       "failed to parse eszip: failed to execute eszip parsing: exit status 1\nStderr: " +
           threeLines},
      {"script killed", bundleReply(bundle), "", "", "killed",
       "failed to parse eszip: failed to execute eszip parsing: signal: killed\nStderr: "},
      {"extra line on standard output", bundleReply(bundle), "Download complete\n[]\n", "", "0",
       "failed to parse eszip: failed to parse JSON output: parse error at line 1, column 1: "
       "syntax error while parsing value - "
       "invalid literal; last read: 'D'\nOutput: Download complete\n[]\n"},
      {"not a list", bundleReply(bundle), R"({"name":"index.ts"})", "", "0",
       "failed to parse eszip: failed to parse JSON output: cannot read object into a list of "
       "downloaded files\nOutput: {\"name\":\"index.ts\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setReply(c.reply);
    answer(c.answerOut, c.answerErr, c.answerStatus);
    const auto result = download();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, std::string(kHeading) + "❌ Download failed: " + c.message + "\n");
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(fs::is_empty(project()));
}

// The answer to a failed download is shown as far as it arrived when the
// connection breaks off inside its body.
TEST_F(DownloadCommand, ShowsAFailureAnswerCutShortAsFarAsItCame) {
  const testsupport::RawServer server(
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\n{\"err");
  const auto result = download({}, {}, server.url(""));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "❌ Download failed: download failed (status code: 500): {\"err\n");
  EXPECT_EQ(result.err, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with(std::string("GET ") + kBundlePath + " HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_FALSE(fs::exists(record("args"))) << "deno ran";
}

TEST_F(DownloadCommand, ReportsARequestThatCannotBeMadeOrSent) {
  auto result = download({}, {}, "http://bad host");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "❌ Download failed: failed to create download request: invalid URL: "
                            "Bad hostname\n");
  result = download({}, {}, "http://127.0.0.1:1");  // nothing listens on port 1
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.starts_with(std::string(kHeading) +
                                     "❌ Download failed: download request failed: "))
      << result.out;
  EXPECT_FALSE(fs::exists(record("args"))) << "deno ran";
}

TEST_F(DownloadCommand, ReportsMissingDenoAndUnusableTemporaryDirectory) {
  server_.setReply(bundleReply("the bundle"));
  const TempDir emptyDir;
  auto result = download({}, emptyDir.str());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "❌ Download failed: failed to parse eszip: failed to execute eszip "
                            "parsing: failed to start deno: executable file not found in the "
                            "search path\nStderr: \n");

  fs::remove(tmp());
  result = download();
  fs::create_directories(tmp());
  EXPECT_EQ(result.exitCode, 1);
  const std::regex expected(std::string(kHeading) +
                            "❌ Download failed: failed to parse eszip: failed to create temporary "
                            "script file: mkdir " +
                            tmp().string() + "/zolvi-eszip-XXXXXX: No such file or directory\n");
  EXPECT_TRUE(std::regex_match(result.out, expected)) << result.out;
  EXPECT_FALSE(fs::exists(record("args"))) << "deno ran";
}

// SIGINT or SIGTERM while Deno runs ends Deno, removes the script's folder
// and ends the tool with status 1.
TEST_F(DownloadCommand, AnInterruptEndsDenoAndLeavesNothingBehind) {
  server_.setReply(bundleReply("the bundle"));
  answer("", "", "sleep");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    fs::remove(record("pid"));
    const pid_t zolvi = startInBackground(commandLine({}), project().string());
    ASSERT_GT(zolvi, 0);
    const pid_t deno = awaitPid(record("pid"));
    EXPECT_GT(deno, 0) << "the stand-in never ran";
    ::kill(zolvi, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(zolvi, &status, 0), zolvi);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    if (deno > 0) {
      EXPECT_NE(::kill(deno, 0), 0) << "deno still runs";
    }
    EXPECT_TRUE(fs::is_empty(tmp()));
  }
}

// Names from file URLs are percent-decoded segment by segment; one that no
// file can have (a "/" or NUL inside a part, bytes that are not UTF-8, a NUL
// anywhere) is refused rather than written under another name. A name that
// leaves the function's folder and comes back into it is written there.
TEST_F(DownloadCommand, DecodesNamesAndRefusesThoseNoFileCanHave) {
  server_.setReply(bundleReply("the bundle"));
  answer(R"([{"name":"/my%20file.ts","content":"a"},)"
         R"({"name":"/h%C3%A9llo/%C3%BCber.ts","content":"b"},)"
         R"({"name":"/100%25.ts","content":"c"},)"
         R"({"name":"/a%2Fb.ts","content":"x"},)"
         R"({"name":"/a\u0000b.ts","content":"x"},)"
         R"({"name":"/%FF.ts","content":"x"},)"
         R"({"name":"../hello-world/back.ts","content":"d"},)"
         R"({"name":"/../hello-world2/x.ts","content":"x"}])");
  fs::create_directories(project() / "hello-world/héllo");
  const auto result = download();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "\n✅ Successfully downloaded 8 file(s):\n\n"
                            "   ✓ /my file.ts (1 bytes)\n"
                            "   ✓ /héllo/über.ts (1 bytes)\n"
                            "   ✓ /100%.ts (1 bytes)\n"
                            "❌ Failed to save file /a%2Fb.ts: its part \"a%2Fb.ts\" decodes to a "
                            "\"/\"\n"
                            "❌ Failed to save file /a" +
                            std::string(1, '\0') +
                            "b.ts: the name holds a NUL character\n"
                            "❌ Failed to save file /%FF.ts: its part \"%FF.ts\" decodes to bytes "
                            "that are not UTF-8\n"
                            "   ✓ ../hello-world/back.ts (1 bytes)\n"
                            "❌ Failed to save file /../hello-world2/x.ts: the path leads outside "
                            "the directory hello-world\n"
                            "\n📁 Files saved to: hello-world\n");
  const fs::path out = project() / "hello-world";
  EXPECT_EQ(readFile(out / "my file.ts"), "a");
  EXPECT_EQ(readFile(out / "héllo/über.ts"), "b");
  EXPECT_EQ(readFile(out / "100%.ts"), "c");
  EXPECT_EQ(readFile(out / "back.ts"), "d");
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(project())) {
    if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), project()));
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written,
            (std::vector<std::string>{"hello-world/100%.ts", "hello-world/back.ts",
                                      "hello-world/héllo/über.ts", "hello-world/my file.ts"}));
}

// Names that lead out of the output directory, name the directory itself or
// pass through a symbolic link to elsewhere are refused one by one; every
// line is still printed, and the command then fails.
TEST_F(DownloadCommand, WritesNothingOutsideTheOutputDirectory) {
  const TempDir outside;
  const fs::path out = project() / "hello-world";
  fs::create_directories(out);
  fs::create_directory_symlink(outside.path(), out / "elsewhere");
  fs::create_symlink(outside.path() / "planted.ts", out / "planted.ts");
  server_.setReply(bundleReply("the bundle"));
  answer(R"([{"name":"/index.ts","content":"kept"},)"
         R"({"name":"../escape.ts","content":"x"},)"
         R"({"name":"/lib/../../../escape.ts","content":"x"},)"
         R"({"name":"/","content":"x"},)"
         R"({"name":"/elsewhere/owned.ts","content":"x"},)"
         R"({"name":"/planted.ts","content":"x"},)"
         R"({"name":"/index.ts/inner.ts","content":"x"},)"
         R"({"name":"/src/main.ts","content":"also kept"}])");

  const auto result = download();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            std::string(kHeading) +
                "\n✅ Successfully downloaded 8 file(s):\n\n"
                "   ✓ /index.ts (4 bytes)\n"
                "❌ Failed to save file ../escape.ts: the path leads outside the directory "
                "hello-world\n"
                "❌ Failed to save file /lib/../../../escape.ts: the path leads outside the "
                "directory hello-world\n"
                "❌ Failed to save file /: the path names the directory hello-world itself\n"
                "❌ Failed to save file /elsewhere/owned.ts: open hello-world/elsewhere: a symbolic "
                "link leads outside the directory hello-world\n"
                "❌ Failed to save file /planted.ts: open hello-world/planted.ts: a symbolic link "
                "leads outside the directory hello-world\n"
                "❌ Failed to save file /index.ts/inner.ts: open hello-world/index.ts: Not a "
                "directory\n"
                "   ✓ /src/main.ts (9 bytes)\n"
                "\n📁 Files saved to: hello-world\n");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(root_.path() / "escape.ts"));
  EXPECT_FALSE(fs::exists(project() / "escape.ts"));
  EXPECT_EQ(readFile(out / "index.ts"), "kept");
  EXPECT_EQ(readFile(out / "src/main.ts"), "also kept");
}

TEST_F(DownloadCommand, ReportsAnOutputDirectoryBelowAFile) {
  root_.write("project/notes.txt", "a file");
  server_.setReply(bundleReply("the bundle"));
  answer(R"([{"name":"/index.ts","content":"x"}])");
  const auto result = download({"--output", "notes.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, std::string(kHeading) +
                            "❌ Failed to create output directory: mkdir notes.txt/hello-world: "
                            "Not a directory\n");
  EXPECT_EQ(readFile(project() / "notes.txt"), "a file");
}

}  // namespace
