// Random kill -9 during mixed deploys, deletes and secrets changes, each
// followed by a restart: every time, once the restarted instance has brought
// its target in line, the functions folder holds exactly what the store
// holds, and the secrets file exactly the values whose digests it lists.
// ZOLVI_KILL_LOOP_COUNT sets the number of kills (50 by default;
// bench/kill_loop.sh runs 500), ZOLVI_KILL_LOOP_BINARY another build of
// zolvi-instance to put through it.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "instance/api/deploy_target.hpp"
#include "instance/store/sha256.hpp"
#include "running_instance.hpp"
#include "support/files.hpp"
#include "support/instance_process.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

namespace fs = std::filesystem;
using testsupport::filesBelow;
using testsupport::InstanceProcess;
using testsupport::TempDir;
using namespace testkit;
using Tree = std::map<std::string, std::string>;

constexpr char kProcessKey[] = "kill-loop-test-key";
constexpr int kDefaultKills = 50;
const std::vector<std::string> kSlugs = {"a", "b", "c"};
const std::vector<std::string> kSecretNames = {"S1", "S2", "S3"};

int killCount() {
  const char* set = std::getenv("ZOLVI_KILL_LOOP_COUNT");
  const long count = set ? std::strtol(set, nullptr, 10) : 0;
  return count > 0 && count <= 1000000 ? static_cast<int>(count) : kDefaultKills;
}

struct Target {
  TempDir data;
  TempDir functions;
  TempDir secretsDir;
  std::string secretsPath() const { return (secretsDir.path() / "functions.env").string(); }
  testsupport::InstanceSettings settings() const {
    const char* binary = std::getenv("ZOLVI_KILL_LOOP_BINARY");
    return {data.str(),
            kProcessKey,
            {"--functions-dir", functions.str(), "--secrets-env-file", secretsPath()},
            {},
            binary ? binary : ""};
  }
};

// One random change after another until the instance stops answering.
void changeUntilKilled(const std::string& url, unsigned seed, const std::atomic<bool>& killed,
                       std::atomic<int>& answered) {
  std::mt19937 random(seed);
  httplib::Client client(url);
  client.set_connection_timeout(std::chrono::seconds(2));
  client.set_read_timeout(std::chrono::seconds(10));
  const httplib::Headers key = {{"apiKey", kProcessKey}};
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  while (!killed.load()) {
    const std::string token = std::to_string(random());
    bool answer = false;
    switch (random() % 4) {
      case 0:
      case 1: {
        const auto slug = pick(kSlugs);
        std::vector<FormFile> files = {{"index.ts", "// " + token + "\n"}};
        if (random() % 2 == 0) files.push_back({"lib/x.ts", token});
        if (random() % 2 == 0) files.push_back({"../_shared/s.ts", slug + token});
        answer = !!client.Post(deployPath(slug), key, deployForm(slug, metadataFor(slug), files),
                               kFormType);
        break;
      }
      case 2:
        answer = !!client.Delete(std::string(kFunctions) + "/" + pick(kSlugs), key);
        break;
      default:
        if (random() % 3 == 0) {
          answer = !!client.Delete(kSecrets, key, R"([")" + pick(kSecretNames) + R"("])",
                                   "application/json");
        } else {
          answer = !!client.Post(
              kSecrets, key,
              R"([{"name":")" + pick(kSecretNames) + R"(","value":"v)" + token + R"("}])",
              "application/json");
        }
    }
    if (!answer) return;
    ++answered;
  }
}

// What the store holds, the folder and the secrets file must show.
void expectAgreement(const Target& target, int round) {
  SCOPED_TRACE("after kill " + std::to_string(round));
  auto opened = Store::open(target.data.path());
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  Store& store = **opened;
  auto functions = store.listFunctions();
  ASSERT_TRUE(functions.has_value());
  std::stable_sort(functions->begin(), functions->end(),
                   [](const auto& a, const auto& b) { return a.updatedAt < b.updatedAt; });

  Tree expected;
  std::map<std::string, std::string> shared;  // the last deploy's wins
  std::set<std::string> slugs;
  for (const auto& function : *functions) {
    slugs.insert(function.slug);
    auto files = store.functionFiles(function.slug);
    ASSERT_TRUE(files.has_value() && files->has_value());
    FunctionLayout layout;
    ASSERT_TRUE(layOutFunction(function.entrypointPath, uploadedNames(**files), layout));
    for (const auto& file : layout.own) {
      expected[function.slug + "/" + file.path] = std::string(file.content);
    }
    for (const auto& file : layout.shared) shared[file.path] = std::string(file.content);
  }
  Tree served = filesBelow(target.functions.path());
  EXPECT_TRUE(fs::is_empty(target.functions.path() / kStagingFolder));
  std::erase_if(served, [&](const auto& file) {
    const bool isShared = file.first.starts_with(std::string(kSharedFolder) + "/");
    // A deleted function's shared files stay; those of stored ones must match.
    if (isShared) {
      const auto wanted = shared.find(file.first.substr(sizeof kSharedFolder));
      EXPECT_TRUE(wanted == shared.end() || wanted->second == file.second) << file.first;
    }
    return isShared || file.first.starts_with(kStagingFolder);
  });
  EXPECT_EQ(served, expected);
  auto managed = store.managedFolders();
  ASSERT_TRUE(managed.has_value());
  EXPECT_EQ(std::set<std::string>(managed->begin(), managed->end()), slugs);

  auto secrets = SecretsFile::open(target.secretsPath());
  ASSERT_TRUE(secrets.has_value());
  auto entries = (*secrets)->entries();
  ASSERT_TRUE(entries.has_value());
  std::map<std::string, std::string> inFile;
  for (const auto& [name, value] : *entries) inFile[name] = sha256Hex(value);
  auto listed = store.listSecrets();
  ASSERT_TRUE(listed.has_value());
  std::map<std::string, std::string> inStore;
  for (const auto& secret : *listed) inStore[secret.name] = secret.digest;
  EXPECT_EQ(inStore, inFile);
}

TEST(KillLoop, EveryKillDuringChangesEndsWithFolderSecretsFileAndStoreAgreeing) {
  Target target;
  const int kills = killCount();
  // A fixed seed, so that a failing round can be run again as it was.
  std::mt19937 random(20270103);  // NOLINT(cert-msc51-cpp)
  const auto started = std::chrono::steady_clock::now();
  std::atomic<int> answered{0};
  int wantedInAll = 0;
  for (int round = 1; round <= kills; ++round) {
    auto instance = InstanceProcess::start(target.settings());
    ASSERT_TRUE(instance.has_value()) << "round " << round << ": " << instance.error().message;
    std::atomic<bool> killed{false};
    const int before = answered.load();
    std::thread changes(changeUntilKilled, (*instance)->url(), random(), std::cref(killed),
                        std::ref(answered));
    // A few changes answered, then a kill in the middle of the next ones,
    // however fast the disk is.
    const int wanted = static_cast<int>(random() % 4);
    wantedInAll += wanted;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered.load() - before < wanted && std::chrono::steady_clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    killed = true;
    EXPECT_EQ((*instance)->kill(), 128 + SIGKILL);
    changes.join();
    instance->reset();

    // The restart brings everything in line before it serves; it ends cleanly.
    auto restarted = InstanceProcess::start(target.settings());
    ASSERT_TRUE(restarted.has_value()) << "round " << round << ": " << restarted.error().message;
    ASSERT_EQ((*restarted)->terminate(), 0) << (*restarted)->log();
    restarted->reset();
    expectAgreement(target, round);
    if (testing::Test::HasFailure()) break;
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  // The kills must fall among changes, not only before the first.
  EXPECT_GE(answered.load(), wantedInAll);
  std::printf("kill loop: %d kills in %.1f s, %d changes answered\n", kills, seconds.count(),
              answered.load());
}

}  // namespace
}  // namespace zolvi::instance
