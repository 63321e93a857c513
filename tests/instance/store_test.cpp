// The store's contract, run for every implementation (the PostgreSQL store
// against a database of its own per test), and what the SQLite store adds:
// its schema's version and its lock on the data folder.

#include "instance/store/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "instance/store/postgres_store.hpp"
#include "instance/store/sqlite_store.hpp"
#include "support/postgres.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

using testsupport::TempDir;

// One implementation of the interface: where a test's store lives (made
// once per test) and how to open it there.
struct StoreKind {
  // Ends up as the suffix of the generated test names, so it must be unique among the kinds and
  // hold only characters that GoogleTest accepts there.
  std::string name;
  // SetUp calls this once and keeps the answer, so that each later open in the same test finds the
  // same data.
  std::function<platform::Result<std::string>(const TempDir&)> place;
  std::function<platform::Result<std::unique_ptr<Store>>(const std::string&, Store::Clock)> open;
};

// Moves the concrete store into a pointer to the interface, because Result of one pointer type
// does not turn into Result of the other by itself; an error is passed on as it came.
platform::Result<std::unique_ptr<Store>> openSqlite(const std::string& dir, Store::Clock clock) {
  auto opened = SqliteStore::open(dir, std::move(clock));
  if (!opened) return std::unexpected(opened.error());
  return std::unique_ptr<Store>(std::move(*opened));
}

// The server is shared between tests but the database is new on each call, so no test meets
// another's rows. The folder is taken just to fit StoreKind::place.
platform::Result<std::string> freshDatabase(const TempDir& /*dir*/) {
  auto* server = PLATFORM_TRY(testsupport::sharedPostgres());
  return server->createDatabase();
}

platform::Result<std::unique_ptr<Store>> openPostgres(const std::string& conninfo,
                                                      Store::Clock clock) {
  auto opened = PostgresStore::open({conninfo}, std::move(clock));
  if (!opened) return std::unexpected(opened.error());
  return std::unique_ptr<Store>(std::move(*opened));
}

// Runs a test body against one StoreKind. SetUp fixes the place, reopen builds the store there,
// and the helpers below turn store errors into test failures, so that bodies can work with plain
// values.
class StoreTest : public testing::TestWithParam<StoreKind> {
 protected:
  // A fatal failure here, or in reopen, makes GoogleTest skip the test body, so bodies may use
  // store_ without checking it.
  void SetUp() override {
    auto place = GetParam().place(dir_);
    ASSERT_TRUE(place.has_value()) << place.error().message;
    place_ = *place;
    reopen();
  }

  void reopen() {
    // The old store has to go first: the SQLite store holds a lock on its folder, and a second
    // open beside it would be refused.
    store_.reset();
    // The lambda reads clock_ anew at each call, so a test can move the time of a store that is
    // already open.
    auto opened = GetParam().open(place_, [this] { return clock_.load(); });
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    store_ = std::move(*opened);
  }

  // Deploys with the first file as the entrypoint, so files must not be empty. Without a name the
  // slug serves as the name.
  DeployOutcome deploy(const std::string& slug, std::vector<UploadedFile> files,
                       const std::string& name = "") {
    DeployRequest request{slug, name.empty() ? slug : name, files.front().name, true, files};
    auto outcome = store_->deploy(request);
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed deploy is therefore
    // recorded and an empty outcome returned, and the test goes on.
    EXPECT_TRUE(outcome.has_value()) << outcome.error().message;
    return outcome.value_or(DeployOutcome{});
  }

  // nullopt when no function has the slug.
  std::optional<std::vector<UploadedFile>> files(const std::string& slug) {
    // A store error also comes back as nullopt, but the expectation has by then failed the test.
    auto stored = store_->functionFiles(slug);
    EXPECT_TRUE(stored.has_value());
    return stored.value_or(std::nullopt);
  }

  // Members are destroyed in reverse order, so store_ is gone before the clock it reads and the
  // folder it may live in.
  TempDir dir_;
  std::string place_;
  std::atomic<std::int64_t> clock_ = 1000;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, RedeployKeepsIdentityAndReplacesTheFiles) {
  const auto first = deploy("hello", {{"index.ts", "v1"}, {"old.ts", "gone after redeploy"}});
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.function.version, 1);
  EXPECT_EQ(first.function.status, "ACTIVE");
  EXPECT_EQ(first.function.createdAt, 1000);
  EXPECT_EQ(first.function.updatedAt, 1000);
  EXPECT_EQ(first.function.id.size(), 36u);

  // With the clock moved from 1000 to 2000, a creation time that was wrongly rewritten would show.
  clock_ = 2000;
  const auto second = deploy("hello", {{"index.ts", "v2"}}, "Hello World");
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.function.version, 2);
  EXPECT_EQ(second.function.id, first.function.id);
  EXPECT_EQ(second.function.createdAt, 1000);
  EXPECT_EQ(second.function.updatedAt, 2000);
  EXPECT_EQ(second.function.name, "Hello World");
  // Comparing the whole list also proves that old.ts is gone and not merely that index.ts changed.
  EXPECT_EQ(files("hello"), (std::vector<UploadedFile>{{"index.ts", "v2"}}));
}

TEST_P(StoreTest, KeepsEverythingAcrossReopeningWithBytesIntact) {
  // The length is given because the first byte is a NUL, which would otherwise end the text at
  // once. The byte 0xff is not valid UTF-8, so content handled as text would be refused or
  // altered.
  const std::string binary("\0\x01\xff\r\n", 5);
  // The name index.ts appears twice on purpose: files keep their order and their duplicates, so a
  // store may not key them by name.
  const std::vector<UploadedFile> uploaded = {
      {"index.ts", binary}, {"empty.json", ""}, {"../_shared/cors.ts", "x"}, {"index.ts", "dup"}};
  const auto deployed = deploy("keep", uploaded);
  ASSERT_TRUE(store_->putSecrets({{"TOKEN", "digest", "2024-01-01T00:00:00.000Z"}}).has_value());

  // From here on the answers come from a newly opened store, so they must have been written to the
  // place itself.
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

TEST_P(StoreTest, DeleteRemovesTheFunctionAndAFreshDeployStartsOver) {
  const auto first = deploy("gone", {{"index.ts", "a"}});
  deploy("other", {{"index.ts", "b"}});

  auto deleted = store_->deleteFunction("gone");
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(*deleted);
  // The fallback is the opposite of the expected value, so a store error fails the check and
  // cannot pass for "nothing found". Other checks here choose their fallbacks in the same way.
  EXPECT_FALSE(store_->deleteFunction("gone").value_or(true));
  EXPECT_EQ(files("gone"), std::nullopt);
  EXPECT_EQ(files("other")->size(), 1u);

  // Unlike a redeploy, this starts again at version 1 with a new id, so nothing of the deleted row
  // may be reused.
  const auto again = deploy("gone", {{"index.ts", "c"}});
  EXPECT_TRUE(again.created);
  EXPECT_EQ(again.function.version, 1);
  EXPECT_NE(again.function.id, first.function.id);
}

// A download reads the function and its files at once: while another thread
// deploys and deletes, it finds either no function or all of its files.
TEST_P(StoreTest, FilesAreReadTogetherWithTheFunctionWhileItIsDeletedAndDeployedAgain) {
  const std::vector<UploadedFile> uploaded = {{"index.ts", "a"}, {"lib.ts", "b"}};
  std::atomic<bool> done = false;
  // Until the join below, the test must not return early: destroying a thread that is still
  // joinable ends the whole program. The loop therefore uses EXPECT and no ASSERT.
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
    // The store's lock is not fair: a reader that takes it again at once
    // starves the writer of a store whose reads wait for a server.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (!stored) continue;
    ++found;
    // A read that took the function and its files in separate steps could find the function with
    // an empty or partial list.
    EXPECT_EQ(*stored, uploaded);
  }
  churn.join();
  // The last round ends with a delete, so after the join nothing may be left.
  EXPECT_EQ(files("raced"), std::nullopt);
  // Without this the test would pass even if no read had ever found the function.
  EXPECT_GT(found, 0) << "the reads never met the function";
}

TEST_P(StoreTest, SecretsAreReplacedByNameAndDeletedCountingOnlyExistingOnes) {
  // B is given twice in one call and the later entry wins, leaving b2 and t2. The listing comes
  // back ordered by name, not in the order given.
  ASSERT_TRUE(store_->putSecrets({{"B", "b1", "t1"}, {"A", "a1", "t1"}, {"B", "b2", "t2"}}));
  auto listed = store_->listSecrets();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->at(0).name, "A");
  EXPECT_EQ(listed->at(1).name, "B");
  EXPECT_EQ(listed->at(1).digest, "b2");
  EXPECT_EQ(listed->at(1).updatedAt, "t2");

  // Three names yield a count of 1: the first A removes a row, MISSING matches none, and the
  // second A finds it already gone.
  auto removed = store_->deleteSecrets({"A", "MISSING", "A"});
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(store_->listSecrets()->size(), 1u);
}

// A deploy through the functions folder records the folder as the
// instance's own in its own transaction; the record outlives the function's
// delete, so that whoever removes the folder knows it may. A secrets step
// that fails takes the change back with it.
TEST_P(StoreTest, ManagedFolderRecordsAndFailedSecretsSteps) {
  DeployRequest request{"f", "f", "index.ts", true, {{"index.ts", "v1"}}};
  ASSERT_TRUE(store_->deploy(request));
  // A deploy that does not ask for it leaves the folder unrecorded; the redeploy below then adds
  // the record to a function that already exists.
  EXPECT_FALSE(store_->folderManaged("f").value_or(true));
  ASSERT_TRUE(store_->deploy(request, /*manageFolder=*/true));
  EXPECT_TRUE(store_->folderManaged("f").value_or(false));
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{"f"});

  EXPECT_TRUE(store_->deleteFunction("f").value_or(false));
  EXPECT_EQ(files("f"), std::nullopt);
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{"f"});
  ASSERT_TRUE(store_->setFolderManaged("f", false));
  EXPECT_EQ(*store_->managedFolders(), std::vector<std::string>{});

  // Stands for the caller's own step, which the store runs as part of the change and whose error
  // must undo that change.
  const auto fileFails = []() -> platform::Result<void> { return platform::fail("read-only"); };
  EXPECT_FALSE(store_->putSecrets({{"A", "a", "t"}}, fileFails).has_value());
  ASSERT_TRUE(store_->putSecrets({{"B", "b", "t"}}));
  EXPECT_FALSE(store_->deleteSecrets({"B"}, fileFails).has_value());
  // One list proves both rollbacks: A is absent because its put was undone, and B is present
  // because its delete was.
  auto left = store_->listSecrets();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().name, "B");
}

// Every change that was kept raises the revision, whatever it changed;
// reads, and changes that found nothing to change, leave it.
TEST_P(StoreTest, EveryKeptChangeRaisesTheRevision) {
  auto last = store_->revision();
  ASSERT_TRUE(last.has_value());
  // Moves last forward after each check, so the steps below build on one another and their order
  // matters.
  const auto raised = [&](const char* what) {
    auto now = store_->revision();
    ASSERT_TRUE(now.has_value()) << what;
    // Asks for a greater number and not for the next one, which leaves the size of the step to the
    // implementation.
    EXPECT_GT(*now, *last) << what;
    last = now;
  };
  const auto unchanged = [&](const char* what) {
    EXPECT_EQ(store_->revision().value_or(-1), *last) << what;
  };
  deploy("f", {{"index.ts", "v1"}});
  raised("deploy");
  ASSERT_TRUE(store_->deploy({"f", "f", "index.ts", true, {{"index.ts", "v2"}}}, true));
  raised("redeploy with its folder");
  ASSERT_TRUE(store_->listFunctions());
  ASSERT_TRUE(store_->functionFiles("f"));
  unchanged("reads");
  ASSERT_TRUE(store_->putSecrets({{"A", "a", "t"}}));
  raised("secret set");
  ASSERT_EQ(store_->deleteSecrets({"MISSING"}).value_or(-1), 0);
  unchanged("unset of nothing");
  ASSERT_EQ(store_->deleteSecrets({"A"}).value_or(-1), 1);
  raised("secret unset");
  ASSERT_TRUE(store_->deleteFunction("f").value_or(false));
  raised("delete");
  ASSERT_FALSE(store_->deleteFunction("f").value_or(true));
  unchanged("delete of nothing");
  // The folder was recorded by the redeploy above and the record outlived the delete, so there is
  // still something to change here.
  ASSERT_TRUE(store_->setFolderManaged("f", false));
  raised("folder record");
  const auto before = *last;
  // The revision has to be stored with the data: one counted in memory would start over here.
  reopen();
  EXPECT_EQ(store_->revision().value_or(-1), before);
}

// Each TEST_P above runs once per kind listed here, so a new implementation joins the whole
// contract with one more StoreKind.
INSTANTIATE_TEST_SUITE_P(
    Implementations, StoreTest,
    testing::Values(StoreKind{"Sqlite",
                              [](const TempDir& dir) -> platform::Result<std::string> {
                                return dir.str();
                              },
                              openSqlite},
                    StoreKind{"Postgres", freshDatabase, openPostgres}),
    [](const auto& kind) { return kind.param.name; });

// The schema of the versions before the schema had a version of its own.
constexpr char kVersionOneSchema[] = R"sql(
CREATE TABLE functions (slug TEXT PRIMARY KEY NOT NULL, id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL, status TEXT NOT NULL, version INTEGER NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, verify_jwt INTEGER NOT NULL,
  entrypoint_path TEXT NOT NULL, import_map_path TEXT);
CREATE TABLE function_files (slug TEXT NOT NULL REFERENCES functions(slug) ON DELETE CASCADE,
  position INTEGER NOT NULL, name TEXT NOT NULL, content BLOB NOT NULL,
  PRIMARY KEY (slug, position));
CREATE TABLE managed_folders (slug TEXT PRIMARY KEY NOT NULL);
CREATE TABLE secrets (name TEXT PRIMARY KEY NOT NULL, digest TEXT NOT NULL,
  updated_at TEXT NOT NULL);
INSERT INTO functions VALUES ('old', 'id-1', 'Old', 'ACTIVE', 3, 10, 20, 1, 'index.ts', NULL);
INSERT INTO function_files VALUES ('old', 0, 'index.ts', 'kept');
INSERT INTO managed_folders VALUES ('old');
INSERT INTO secrets VALUES ('KEY', 'digest', '2026-01-01T00:00:00Z');
)sql";

// Names the file the store itself uses, so that a test can prepare or inspect the database
// directly, without a store.
std::string databasePath(const TempDir& dir) { return (dir.path() / kDatabaseFileName).string(); }

TEST(SqliteStore, MigratesADatabaseOfVersionOneKeepingEveryRow) {
  TempDir dir;
  {
    // The block closes this connection before the store opens the same file.
    auto db = sqlite::Database::open(databasePath(dir));
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->execute(kVersionOneSchema));
  }
  {
    auto store = SqliteStore::open(dir.path());
    ASSERT_TRUE(store.has_value()) << store.error().message;
    auto old = (*store)->findFunction("old");
    ASSERT_TRUE(old.has_value() && old->has_value());
    EXPECT_EQ((*old)->version, 3);
    EXPECT_EQ((*(*store)->functionFiles("old"))->front().content, "kept");
    EXPECT_EQ(*(*store)->managedFolders(), std::vector<std::string>{"old"});
    EXPECT_EQ((*store)->listSecrets()->size(), 1u);
    // The old schema has no revision, so a migrated database starts at 0.
    EXPECT_EQ((*store)->revision().value_or(-1), 0);
    // The migrated rows must also be writable: deploying over version 3 gives 4, where a lost row
    // would have given 1.
    ASSERT_TRUE((*store)->deploy({"old", "Old", "index.ts", true, {{"index.ts", "new"}}}));
    EXPECT_EQ((*(*store)->findFunction("old"))->version, 4);
  }
  // Read directly from the file once the store is closed, to show that the migration recorded the
  // version it reached.
  auto db = sqlite::Database::open(databasePath(dir));
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(db->queryText("SELECT version FROM schema_version").value_or(""),
            std::to_string(kSchemaVersion));
}

TEST(SqliteStore, RefusesADatabaseOfANewerSchema) {
  TempDir dir;
  // Creates the database at the current schema. The store is a temporary and closes at the end of
  // the statement, which frees the file for the change below.
  ASSERT_TRUE(SqliteStore::open(dir.path()).has_value());
  {
    auto db = sqlite::Database::open(databasePath(dir));
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->execute("UPDATE schema_version SET version = 99"));
  }
  auto refused = SqliteStore::open(dir.path());
  ASSERT_FALSE(refused.has_value());
  // The text is part of the contract: it must name both the version found and the highest one
  // known.
  EXPECT_NE(refused.error().message.find("has schema version 99, which this zolvi-instance does "
                                         "not know (it knows up to " +
                                         std::to_string(kSchemaVersion) + ")"),
            std::string::npos)
      << refused.error().message;
}

TEST(SqliteStore, OneStorePerDataFolder) {
  TempDir dir;
  auto first = SqliteStore::open(dir.path());
  ASSERT_TRUE(first.has_value());
  // The first store is still open and holds the folder, so this open must fail instead of waiting
  // or sharing.
  auto second = SqliteStore::open(dir.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message.find("is in use by another zolvi-instance"), std::string::npos)
      << second.error().message;
  // Destroys the store inside the result, which must release the lock; otherwise the folder could
  // not be opened again within this process.
  first->reset();
  EXPECT_TRUE(SqliteStore::open(dir.path()).has_value());
}

}  // namespace
}  // namespace zolvi::instance
