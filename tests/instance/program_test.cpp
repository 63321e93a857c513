// The program's start as a deploy target: the address it listens on, and the
// deploy target's files checked before it serves anything.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace {

using testsupport::InstanceProcess;
using testsupport::TempDir;

constexpr char kKey[] = "program-test-key";

TEST(InstanceProgram, ListensOnTheGivenAddressAndPrintsIt) {
  TempDir data;
  auto started = InstanceProcess::start({data.str(), kKey, {"--listen", "0.0.0.0"}});
  ASSERT_TRUE(started.has_value()) << started.error().message;
  const auto& url = (*started)->url();
  ASSERT_TRUE(url.starts_with("http://0.0.0.0:")) << url;
  // Every address of the machine, loopback among them.
  httplib::Client client("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
  auto list = client.Get("/api/edge-api/v1/projects/default/functions", {{"apiKey", kKey}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
}

// The soft limit a process starts with is often far below its hard limit;
// the instance takes all it may.
TEST(InstanceProgram, RaisesItsOpenFileLimitToTheHardLimit) {
  rlimit inherited{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &inherited), 0);
  if (inherited.rlim_max < 512) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  rlimit lowered = inherited;
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  TempDir data;
  auto started = InstanceProcess::start({data.str(), kKey, {}});
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &inherited), 0);
  ASSERT_TRUE(started.has_value()) << started.error().message;

  std::ifstream limits("/proc/" + std::to_string((*started)->pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && !line.starts_with("Max open files")) {
  }
  std::istringstream fields(line.substr(std::string_view("Max open files").size()));
  std::string soft;
  std::string hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, hard) << line;
  EXPECT_EQ(hard,
            inherited.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(inherited.rlim_max));
}

// What the target cannot use stops the start, without a secret value in the
// message.
TEST(InstanceProgram, RefusesToStartOnATargetItCannotUse) {
  TempDir data;
  TempDir files;
  const auto notAFolder = files.write("functions", "a file, not a folder");
  const auto broken = files.write("broken.env", "TOKEN=\"s3cret-value\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--functions-dir", notAFolder.string()}, "cannot create the functions folder"},
      {{"--secrets-env-file", broken.string()},
       "cannot read " + broken.string() +
           ": line 1: the double-quoted value is not closed on its line"},
      {{"--secrets-env-file", (files.path() / "missing/f.env").string()}, "No such file"},
  };
  for (const auto& [args, error] : cases) {
    auto started = InstanceProcess::start({data.str(), kKey, args});
    ASSERT_FALSE(started.has_value()) << args[1];
    EXPECT_NE(started.error().message.find(error), std::string::npos) << started.error().message;
    EXPECT_EQ(started.error().message.find("s3cret"), std::string::npos);
  }
}

// A second instance on the data folder or the functions folder of a running
// one fails at once and says why; the first goes on serving.
TEST(InstanceProgram, ASecondInstanceOnTheSameFoldersFailsAtOnce) {
  TempDir data;
  TempDir functions;
  TempDir otherData;
  TempDir otherFunctions;
  auto first = InstanceProcess::start({data.str(), kKey, {"--functions-dir", functions.str()}});
  ASSERT_TRUE(first.has_value()) << first.error().message;
  const std::vector<std::pair<testsupport::InstanceSettings, std::string>> cases = {
      {{data.str(), kKey, {"--functions-dir", otherFunctions.str()}},
       "the data directory " + data.str() + " is in use by another zolvi-instance"},
      {{otherData.str(), kKey, {"--functions-dir", functions.str()}},
       "the functions folder " + functions.str() + " is in use by another zolvi-instance"},
  };
  for (const auto& [settings, error] : cases) {
    auto second = InstanceProcess::start(settings);
    ASSERT_FALSE(second.has_value());
    EXPECT_NE(second.error().message.find(error), std::string::npos) << second.error().message;
  }
  httplib::Client client((*first)->url());
  auto list = client.Get("/api/edge-api/v1/projects/default/functions", {{"apiKey", kKey}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ((*first)->terminate(), 0);
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The data folder is the instance's user's alone, and so are the database and
// its side files, which hold function code; a missing secrets file is made
// empty, for compose's env_file. All stays so after a deploy, and an earlier
// run's looser modes are tightened.
TEST(InstanceProgram, KeepsItsDataPrivateAndItsSecretsFilePresent) {
  TempDir parent;
  TempDir files;
  const auto data = parent.path() / "data";
  const auto secrets = files.path() / "functions.env";
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(modeOf(data), 0700u);
    for (const char* name :
         {"zolvi-instance.db", "zolvi-instance.db-wal", "zolvi-instance.db-shm"}) {
      if (std::filesystem::exists(data / name)) {
        EXPECT_EQ(modeOf(data / name), 0600u) << name;
      }
    }
    EXPECT_TRUE(std::filesystem::exists(data / "zolvi-instance.db"));
    EXPECT_EQ(modeOf(secrets), 0600u);
  };
  {
    auto started =
        InstanceProcess::start({data.string(), kKey, {"--secrets-env-file", secrets.string()}});
    ASSERT_TRUE(started.has_value()) << started.error().message;
    check("after a fresh start");
    EXPECT_EQ(testsupport::readFile(secrets), "");
    const auto& url = (*started)->url();
    httplib::Client client("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)));
    httplib::MultipartFormDataItems form = {
        {"slug", "fn", "", ""},
        {"metadata", R"({"entrypoint_path":"index.ts","name":"fn"})", "", "application/json"},
        {"file", "Deno.serve(() => new Response(\"hi\"));\n", "index.ts", "text/plain"}};
    auto deployed = client.Post("/api/edge-api/v1/projects/default/functions/deploy?slug=fn",
                                {{"apiKey", kKey}}, form);
    ASSERT_TRUE(deployed);
    EXPECT_EQ(deployed->status, 201) << deployed->body;
    check("after a deploy");
    EXPECT_TRUE(std::filesystem::exists(data / "zolvi-instance.db-wal"));
    EXPECT_EQ((*started)->terminate(), 0);
  }
  std::filesystem::permissions(data, std::filesystem::perms::all);
  std::filesystem::permissions(data / "zolvi-instance.db", std::filesystem::perms::all);
  auto again =
      InstanceProcess::start({data.string(), kKey, {"--secrets-env-file", secrets.string()}});
  ASSERT_TRUE(again.has_value()) << again.error().message;
  check("after a start on looser modes");
}

// A loopback port nothing listens on.
int closedPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  const bool bound = socket >= 0 &&
                     ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (socket >= 0) ::close(socket);
  return bound ? ntohs(address.sin_port) : -1;
}

// A ready file left by a killed follower goes before anything is opened: a
// follower whose store cannot be reached is not reported ready while it
// tries, nor after it gave up. One that cannot be removed stops the start.
TEST(InstanceProgram, AFollowerRemovesAStaleReadyFileBeforeOpeningItsStore) {
  const int port = closedPort();
  ASSERT_GT(port, 0);
  TempDir root;
  const auto stale = root.write("stale.ready", "revision 3\n");
  const auto folder = root.path() / "not-a-file.ready";
  std::filesystem::create_directories(folder / "inside");
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {stale, "cannot connect to host=127.0.0.1"},
      {folder, "cannot remove the ready file " + folder.string()},
  };
  for (const auto& [readyFile, error] : cases) {
    const auto run = testsupport::runProgram(
        {testsupport::instanceBinary(), "--store",
         "host=127.0.0.1 port=" + std::to_string(port) + " dbname=z user=z connect_timeout=5",
         "--follow", "--data", (root.path() / "data").string(), "--functions-dir",
         (root.path() / "functions").string(), "--ready-file", readyFile.string()},
        {.env = {"ZOLVI_INSTANCE_KEY="}, .cwd = {}, .input = {}});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(folder / "inside"));
}

}  // namespace
