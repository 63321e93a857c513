// The built `zolvi download` against a loopback server, with the stand-in
// `deno` on the PATH given to the binary, which records how it was run (its
// arguments, working directory, environment, the script file, its folder and
// its standard input) and then answers as the test told it to: the wiring of
// the real extraction, its failures to start, and an interrupt while it
// runs. What the command does with a bundle and its files is tested
// in-process (tests/cmd/download_test.cpp).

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
#include "support/deno_stand_in.hpp"
#include "support/fake_server.hpp"
#include "support/files.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::bundleReply;
using testsupport::FakeServer;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr char kKey[] = "download-key";
constexpr char kBundlePath[] = "/api/edge-api/v1/projects/default/functions/hello-world/body";
constexpr char kHeading[] = "📥 Downloading function: hello-world\n";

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
    fs::create_directories(tmp());
    fs::create_directories(project());
    deno_.answer("[]\n");
  }

  // The script files of every run are gone, whatever happened in it.
  void TearDown() override { EXPECT_TRUE(fs::is_empty(tmp())) << "a script file was left"; }

  fs::path tmp() const { return root_.path() / "tmp"; }
  fs::path project() const { return root_.path() / "project"; }
  std::string recorded(const std::string& name) const { return deno_.recorded(name); }

  // `zolvi download -s hello-world` with the stand-in deno on the PATH
  // (unless another PATH is given).
  RunResult download(const std::string& path = {}) {
    return testsupport::runProgram(commandLine(path), {{}, project().string(), ""});
  }

  // The tool's whole environment is set, so that the test sees exactly what
  // of it reaches the child: the key and the marker must not.
  std::vector<std::string> commandLine(const std::string& path = {}) const {
    return {"/usr/bin/env",
            "-i",
            "SUPABASE_API_URL=" + server_.url(),
            std::string("SUPABASE_API_KEY=") + kKey,
            "PATH=" + (path.empty() ? standInPath() : path),
            "TMPDIR=" + tmp().string(),
            "HOME=" + home(),
            "LANG=C.UTF-8",
            "ZOLVI_TEST_MARKER=seen",
            testsupport::zolviBinary(),
            "download",
            "-s",
            "hello-world",
            "-o",
            "downloads/2024"};
  }

  std::string home() const { return (root_.path() / "home").string(); }
  static std::string standInPath() {
    return testsupport::DenoStandIn::directory() + ":/usr/bin:/bin";
  }

  TempDir root_;
  testsupport::DenoStandIn deno_{home()};
  FakeServer server_;
};

TEST_F(DownloadCommand, RunsDenoOnTheDecodedBundleAndWritesWhatItExtracts) {
  const std::string bundle = "ESZIP2.3 bundle bytes \x01\x02\xff";
  server_.setReply(bundleReply(testsupport::brotli(bundle), "br"));
  deno_.answer(R"([{"name":"/index.ts","content":"import './lib/deep/util.ts';\n"},)"
               R"({"name":"/lib/deep/util.ts","content":"export const greeting = \"héllo\";\n"},)"
               R"({"name":"plain.ts","content":""},)"
               R"({"name":"/index.ts","content":"// replaced\n"}])"
               "\n",
               "Warning: the runtime may warn on standard error\n");

  const auto result = download();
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

TEST_F(DownloadCommand, ReportsMissingDenoAndUnusableTemporaryDirectory) {
  server_.setReply(bundleReply("the bundle"));
  const TempDir emptyDir;
  auto result = download(emptyDir.str());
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
  EXPECT_FALSE(deno_.ran());
}

// SIGINT or SIGTERM while Deno runs ends Deno, removes the script's folder
// and ends the tool with status 1.
TEST_F(DownloadCommand, AnInterruptEndsDenoAndLeavesNothingBehind) {
  server_.setReply(bundleReply("the bundle"));
  deno_.answer("", "", "sleep");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    deno_.clearRecords();
    const pid_t zolvi = startInBackground(commandLine(), project().string());
    ASSERT_GT(zolvi, 0);
    const pid_t deno = awaitPid(deno_.record("pid"));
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

}  // namespace
