// The program's start as a deploy target: the address it listens on, and the
// deploy target's files checked before it serves anything.

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/instance_process.hpp"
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

}  // namespace
