#include "instance/store/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

using testsupport::TempDir;

class StoreTest : public testing::Test {
 protected:
  void SetUp() override { reopen(); }

  void reopen() {
    store_.reset();
    auto opened = Store::open(dir_.path(), [this] { return clock_.load(); });
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    store_ = std::move(*opened);
  }

  DeployOutcome deploy(const std::string& slug, std::vector<UploadedFile> files,
                       const std::string& name = "") {
    DeployRequest request{slug, name.empty() ? slug : name, files.front().name, true, files};
    auto outcome = store_->deploy(request);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().message;
    return outcome.value_or(DeployOutcome{});
  }

  // nullopt when no function has the slug.
  std::optional<std::vector<UploadedFile>> files(const std::string& slug) {
    auto stored = store_->functionFiles(slug);
    EXPECT_TRUE(stored.has_value());
    return stored.value_or(std::nullopt);
  }

  TempDir dir_;
  std::atomic<std::int64_t> clock_ = 1000;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, RedeployKeepsIdentityAndReplacesTheFiles) {
  const auto first = deploy("hello", {{"index.ts", "v1"}, {"old.ts", "gone after redeploy"}});
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.function.version, 1);
  EXPECT_EQ(first.function.status, "ACTIVE");
  EXPECT_EQ(first.function.createdAt, 1000);
  EXPECT_EQ(first.function.updatedAt, 1000);
  EXPECT_EQ(first.function.id.size(), 36u);

  clock_ = 2000;
  const auto second = deploy("hello", {{"index.ts", "v2"}}, "Hello World");
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.function.version, 2);
  EXPECT_EQ(second.function.id, first.function.id);
  EXPECT_EQ(second.function.createdAt, 1000);
  EXPECT_EQ(second.function.updatedAt, 2000);
  EXPECT_EQ(second.function.name, "Hello World");
  EXPECT_EQ(files("hello"), (std::vector<UploadedFile>{{"index.ts", "v2"}}));
}

TEST_F(StoreTest, KeepsEverythingAcrossReopeningWithBytesIntact) {
  const std::string binary("\0\x01\xff\r\n", 5);
  const std::vector<UploadedFile> uploaded = {
      {"index.ts", binary}, {"empty.json", ""}, {"../_shared/cors.ts", "x"}, {"index.ts", "dup"}};
  const auto deployed = deploy("keep", uploaded);
  ASSERT_TRUE(store_->putSecrets({{"TOKEN", "digest", "2024-01-01T00:00:00.000Z"}}).has_value());

  reopen();
  auto functions = store_->listFunctions();
  ASSERT_TRUE(functions.has_value());
  ASSERT_EQ(functions->size(), 1u);
  EXPECT_EQ(functions->front().id, deployed.function.id);
  EXPECT_EQ(functions->front().entrypointPath, "index.ts");
  EXPECT_EQ(files("keep"), uploaded);
  auto secrets = store_->listSecrets();
  ASSERT_TRUE(secrets.has_value());
  ASSERT_EQ(secrets->size(), 1u);
  EXPECT_EQ(secrets->front().digest, "digest");
}

TEST_F(StoreTest, DeleteRemovesTheFunctionAndAFreshDeployStartsOver) {
  const auto first = deploy("gone", {{"index.ts", "a"}});
  deploy("other", {{"index.ts", "b"}});

  auto deleted = store_->deleteFunction("gone");
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(*deleted);
  EXPECT_FALSE(store_->deleteFunction("gone").value_or(true));
  EXPECT_EQ(files("gone"), std::nullopt);
  EXPECT_EQ(files("other")->size(), 1u);

  const auto again = deploy("gone", {{"index.ts", "c"}});
  EXPECT_TRUE(again.created);
  EXPECT_EQ(again.function.version, 1);
  EXPECT_NE(again.function.id, first.function.id);
}

// A download reads the function and its files at once: while another thread
// deploys and deletes, it finds either no function or all of its files.
TEST_F(StoreTest, FilesAreReadTogetherWithTheFunctionWhileItIsDeletedAndDeployedAgain) {
  const std::vector<UploadedFile> uploaded = {{"index.ts", "a"}, {"lib.ts", "b"}};
  std::atomic<bool> done = false;
  std::thread churn([&] {
    for (int i = 0; i < 200; ++i) {
      deploy("raced", uploaded);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // time for a read to find it
      EXPECT_TRUE(store_->deleteFunction("raced").value_or(false));
    }
    done = true;
  });
  int found = 0;
  while (!done) {
    const auto stored = files("raced");
    if (!stored) continue;
    ++found;
    EXPECT_EQ(*stored, uploaded);
  }
  churn.join();
  EXPECT_EQ(files("raced"), std::nullopt);
  EXPECT_GT(found, 0) << "the reads never met the function";
}

TEST_F(StoreTest, SecretsAreReplacedByNameAndDeletedCountingOnlyExistingOnes) {
  ASSERT_TRUE(store_->putSecrets({{"B", "b1", "t1"}, {"A", "a1", "t1"}, {"B", "b2", "t2"}}));
  auto listed = store_->listSecrets();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->at(0).name, "A");
  EXPECT_EQ(listed->at(1).name, "B");
  EXPECT_EQ(listed->at(1).digest, "b2");
  EXPECT_EQ(listed->at(1).updatedAt, "t2");

  auto removed = store_->deleteSecrets({"A", "MISSING", "A"});
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(store_->listSecrets()->size(), 1u);
}

// A deploy through the functions folder records the folder as the
// instance's own in its own transaction; the record outlives the function's
// delete, so that whoever removes the folder knows it may. A secrets step
// that fails takes the change back with it.
TEST_F(StoreTest, ManagedFolderRecordsAndFailedSecretsSteps) {
  DeployRequest request{"f", "f", "index.ts", true, {{"index.ts", "v1"}}};
  ASSERT_TRUE(store_->deploy(request));
  EXPECT_FALSE(store_->folderManaged("f").value_or(true));
  ASSERT_TRUE(store_->deploy(request, /*manageFolder=*/true));
  EXPECT_TRUE(store_->folderManaged("f").value_or(false));
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{"f"});

  EXPECT_TRUE(store_->deleteFunction("f").value_or(false));
  EXPECT_EQ(files("f"), std::nullopt);
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{"f"});
  ASSERT_TRUE(store_->setFolderManaged("f", false));
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{});

  const auto fileFails = []() -> platform::Result<void> { return platform::fail("read-only"); };
  EXPECT_FALSE(store_->putSecrets({{"A", "a", "t"}}, fileFails).has_value());
  ASSERT_TRUE(store_->putSecrets({{"B", "b", "t"}}));
  EXPECT_FALSE(store_->deleteSecrets({"B"}, fileFails).has_value());
  auto left = store_->listSecrets();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().name, "B");
}

}  // namespace
}  // namespace zolvi::instance
