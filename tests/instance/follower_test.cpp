// The follower against a feed the test drives and a SQLite store standing in
// for the shared one: which hints make a pass, which passes may be skipped,
// and when the folder counts as ready.

#include "instance/follower.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "failing_store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::FailingStore;
using testsupport::TempDir;
using Tree = std::map<std::string, std::string>;

// Hands out the events pushed, in order, and times out when there are none.
class FakeFeed final : public ChangeFeed {
 public:
  void push(platform::Result<FeedEvent> event, int times = 1) {
    {
      std::lock_guard lock(mutex_);
      for (int i = 0; i < times; ++i) events_.push_back(event);
    }
    changed_.notify_all();
  }

  platform::Result<FeedEvent> wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return interrupted_ || !events_.empty(); });
    if (interrupted_ || events_.empty()) return FeedEvent::kTimedOut;
    auto event = events_.front();
    events_.pop_front();
    return event;
  }

  void interrupt() override {
    {
      std::lock_guard lock(mutex_);
      interrupted_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<platform::Result<FeedEvent>> events_;
  bool interrupted_ = false;
};

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::unique_ptr<Store> openStore(const TempDir& dir) {
  auto store = Store::open(dir.path());
  if (!store) throw std::runtime_error(store.error().message);
  return std::move(*store);
}

class FollowerTest : public testing::Test {
 protected:
  FollowerTest()
      : sharedStore_(openStore(sharedDir_)), shared_(*sharedStore_), local_(openStore(localDir_)) {}

  void SetUp() override {
    auto folder = FunctionsFolder::open(functionsDir_.str());
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    folder_ = std::move(*folder);
  }
  void TearDown() override { stop(); }

  // Hours between resyncs unless told: only hints make passes.
  void start(const FollowerSettings& settings = {.resyncPeriod = 1h, .retryDelay = 50ms}) {
    follower_ = std::make_unique<Follower>(shared_, *local_, *folder_, feed_, log_, settings);
    thread_ = std::thread([this] { follower_->run(); });
  }
  // The log is complete afterwards.
  void stop() {
    if (!thread_.joinable()) return;
    follower_->stop();
    thread_.join();
  }

  void deploy(const std::string& slug, const std::string& content) {
    deployFiles(slug, {{"index.ts", content}});
  }
  void deployFiles(const std::string& slug, std::vector<UploadedFile> files) {
    auto deployed =
        sharedStore_->deploy(DeployRequest{slug, slug, "index.ts", true, std::move(files)});
    ASSERT_TRUE(deployed.has_value()) << deployed.error().message;
  }
  // The slugs whose files were read since `before`.
  std::set<std::string> readSince(const std::map<std::string, int>& before) const {
    std::set<std::string> read;
    for (const auto& [slug, reads] : shared_.fileReads()) {
      const auto earlier = before.find(slug);
      if (earlier == before.end() || earlier->second < reads) read.insert(slug);
    }
    return read;
  }
  Tree served() const {
    Tree files = testsupport::filesBelow(functionsDir_.path());
    std::erase_if(files, [](const auto& file) { return file.first.starts_with(kStagingFolder); });
    return files;
  }
  bool serves(const Tree& files) const {
    return eventually([&] { return served() == files; });
  }
  // Waits until the follower has read the revision `passes` more times.
  bool passesAfter(int before, int passes) {
    return eventually([&] { return shared_.revisionReads >= before + passes; });
  }

  TempDir sharedDir_;
  TempDir localDir_;
  TempDir functionsDir_;
  std::unique_ptr<Store> sharedStore_;
  FailingStore shared_;
  std::unique_ptr<Store> local_;
  std::unique_ptr<FunctionsFolder> folder_;
  FakeFeed feed_;
  std::ostringstream logText_;
  AccessLog log_{logText_};
  std::unique_ptr<Follower> follower_;
  std::thread thread_;
};

TEST_F(FollowerTest, WritesWhatEachHintTellsOfAndKeepsItsFolderRecordLocal) {
  deploy("hello", "v1");
  start();
  ASSERT_TRUE(serves({{"hello/index.ts", "v1"}}));
  deploy("hello", "v2");
  deploy("other", "o1");
  feed_.push(FeedEvent::kNotified);
  ASSERT_TRUE(serves({{"hello/index.ts", "v2"}, {"other/index.ts", "o1"}}));
  ASSERT_TRUE(sharedStore_->deleteFunction("hello").value_or(false));
  feed_.push(FeedEvent::kNotified);
  ASSERT_TRUE(serves({{"other/index.ts", "o1"}}));

  // Which folders this machine wrote is its own record, never the shared one
  // (the record of a removed folder goes right after it).
  EXPECT_TRUE(eventually([&] {
    return local_->managedFolders().value_or(std::vector<std::string>{}) ==
           std::vector<std::string>{"other"};
  }));
  EXPECT_EQ(sharedStore_->managedFolders().value_or(std::vector<std::string>{"?"}),
            std::vector<std::string>{});
  EXPECT_NE(local_->folderIdentity("other").value_or(0), 0);
  stop();
  const auto log = logText_.str();
  const auto revision = std::to_string(sharedStore_->revision().value_or(-1));
  EXPECT_NE(log.find("follower: in line with revision " + revision + "\n"), std::string::npos)
      << log;
}

// Hints queued before a pass make one; hints that arrive during a pass make
// one more, not one each.
TEST_F(FollowerTest, ABurstOfHintsMakesFewPasses) {
  std::atomic<bool> duringPass = false;
  shared_.beforeList = [&] {
    if (duringPass.exchange(false)) feed_.push(FeedEvent::kNotified, 20);
  };
  start();
  ASSERT_TRUE(eventually([&] { return follower_->ready(); }));
  const int before = shared_.revisionReads;
  deploy("hello", "v1");
  feed_.push(FeedEvent::kNotified, 50);
  ASSERT_TRUE(serves({{"hello/index.ts", "v1"}}));
  std::this_thread::sleep_for(200ms);  // room for passes that should not come
  // One, or two where the machine paused the follower within the burst.
  EXPECT_LE(shared_.revisionReads - before, 2);

  const int second = shared_.revisionReads;
  duringPass = true;
  deploy("hello", "v2");
  feed_.push(FeedEvent::kNotified);
  ASSERT_TRUE(serves({{"hello/index.ts", "v2"}}));
  std::this_thread::sleep_for(200ms);
  // The pass they arrived in could have missed their change: one more runs.
  EXPECT_GE(shared_.revisionReads - second, 2);
  EXPECT_LE(shared_.revisionReads - second, 3);
}

// A pass after a hint is skipped when the revision has not moved since the
// last one; after a reconnect, or once the folder was replaced, the engine
// runs whatever the revision says.
TEST_F(FollowerTest, AReconnectOrAReplacedFolderMakesAWholePass) {
  deploy("hello", "v1");
  start();
  ASSERT_TRUE(serves({{"hello/index.ts", "v1"}}));

  fs::remove(functionsDir_.path() / "hello" / "index.ts");
  int before = shared_.revisionReads;
  feed_.push(FeedEvent::kNotified);
  ASSERT_TRUE(passesAfter(before, 1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(served(), Tree{}) << "a pass at the same revision ran the engine";

  feed_.push(FeedEvent::kReconnected);
  ASSERT_TRUE(serves({{"hello/index.ts", "v1"}}));
  // A change made while hints were lost comes with the reconnect too.
  deploy("missed", "m1");
  feed_.push(FeedEvent::kReconnected);
  ASSERT_TRUE(serves({{"hello/index.ts", "v1"}, {"missed/index.ts", "m1"}}));

  const auto moved = fs::path(functionsDir_.str() + ".old");
  fs::rename(functionsDir_.path(), moved);
  fs::create_directory(functionsDir_.path());
  feed_.push(FeedEvent::kNotified);
  EXPECT_TRUE(serves({{"hello/index.ts", "v1"}, {"missed/index.ts", "m1"}}));
  fs::remove_all(moved);
}

// A pass after a hint reads the files of the functions deployed since, or
// whose folder was replaced by hand, and of no other; the shared files still
// stand as the most recent deploy of each function left them. Content edited
// inside a folder goes unseen until a pass that compares every function.
TEST_F(FollowerTest, AHintReadsOnlyTheFunctionsThatChanged) {
  deployFiles(
      "first",
      {{"index.ts", "f1"}, {"../_shared/common.ts", "from first"}, {"../_shared/first.ts", "f"}});
  std::this_thread::sleep_for(5ms);  // the deploys' order decides the shared files
  deployFiles("second", {{"index.ts", "s1"}, {"../_shared/common.ts", "from second"}});
  std::this_thread::sleep_for(5ms);
  deploy("third", "t1");
  start();
  Tree expected = {{"_shared/common.ts", "from second"},
                   {"_shared/first.ts", "f"},
                   {"first/index.ts", "f1"},
                   {"second/index.ts", "s1"},
                   {"third/index.ts", "t1"}};
  ASSERT_TRUE(serves(expected));

  auto before = shared_.fileReads();
  deploy("third", "t2");
  feed_.push(FeedEvent::kNotified);
  expected["third/index.ts"] = "t2";
  ASSERT_TRUE(serves(expected));
  EXPECT_EQ(readSince(before), std::set<std::string>{"third"});

  // The oldest function's folder replaced by hand is written again, and its
  // shared files give way to the later deploy's as before.
  fs::remove_all(functionsDir_.path() / "first");
  functionsDir_.write("first/index.ts", "by hand");
  before = shared_.fileReads();
  deploy("third", "t3");
  feed_.push(FeedEvent::kNotified);
  expected["third/index.ts"] = "t3";
  ASSERT_TRUE(serves(expected));
  EXPECT_EQ(readSince(before), (std::set<std::string>{"first", "third"}));

  // Edited in place, the folder is the one written: only the whole pass
  // after a reconnect repairs it.
  functionsDir_.write("second/index.ts", "edited");
  deploy("third", "t4");
  feed_.push(FeedEvent::kNotified);
  auto edited = expected;
  edited["second/index.ts"] = "edited";
  edited["third/index.ts"] = "t4";
  ASSERT_TRUE(serves(edited));
  before = shared_.fileReads();
  feed_.push(FeedEvent::kReconnected);
  expected["third/index.ts"] = "t4";
  EXPECT_TRUE(serves(expected));
  EXPECT_EQ(readSince(before), (std::set<std::string>{"first", "second", "third"}));
}

// Whatever the feed says, or fails to say, every resync period a pass runs,
// and repairs a folder changed by hand at an unchanged revision.
TEST_F(FollowerTest, ResyncsWithoutHintsAndWhileTheFeedFails) {
  start({.resyncPeriod = 100ms, .retryDelay = 20ms});
  ASSERT_TRUE(eventually([&] { return follower_->ready(); }));
  deploy("quiet", "q1");
  ASSERT_TRUE(serves({{"quiet/index.ts", "q1"}}));
  feed_.push(std::unexpected(platform::Error{"could not connect to the server"}), 30);
  deploy("quiet", "q2");
  ASSERT_TRUE(serves({{"quiet/index.ts", "q2"}}));
  // Nothing changed in the store: the resync repairs the folder all the same.
  fs::remove_all(functionsDir_.path() / "quiet");
  EXPECT_TRUE(serves({{"quiet/index.ts", "q2"}}));
  // Content edited inside the folder it wrote too.
  functionsDir_.write("quiet/index.ts", "edited");
  EXPECT_TRUE(serves({{"quiet/index.ts", "q2"}}));
  stop();
  EXPECT_NE(logText_.str().find("follower: the change feed failed, it listens again in 20 ms: "
                                "could not connect to the server"),
            std::string::npos)
      << logText_.str();
}

// A period that lies beyond what the clock counts from now comes due never,
// rather than wrapping round into the past and resyncing without a pause;
// hints still make their passes, and the follower still stops.
TEST_F(FollowerTest, AResyncPeriodBeyondTheClockNeverComesDue) {
  start({.resyncPeriod = std::chrono::milliseconds::max(),
         .settleDelay = std::chrono::milliseconds::max(),
         .retryDelay = 20ms});
  ASSERT_TRUE(eventually([&] { return follower_->ready(); }));
  const int afterFirst = shared_.revisionReads;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shared_.revisionReads, afterFirst);
  // A hint settling for ever makes no pass either, until a reconnect.
  deploy("hello", "v1");
  feed_.push(FeedEvent::kNotified);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(served(), Tree{});
  feed_.push(FeedEvent::kReconnected);
  EXPECT_TRUE(serves({{"hello/index.ts", "v1"}}));
}

// A probe sees the ready file only once the folder is whole: not while the
// first pass keeps failing, nor one left by an earlier run.
TEST_F(FollowerTest, WritesTheReadyFileAfterTheFirstSuccessfulPassOnly) {
  const auto readyFile = sharedDir_.write("ready", "left by a crashed run\n");
  deploy("hello", "v1");
  deploy("other", "o1");
  shared_.failReads = true;
  start({.resyncPeriod = 1h, .readyFile = readyFile.string(), .retryDelay = 20ms});
  ASSERT_TRUE(passesAfter(0, 3));  // the first pass and two retries failed
  EXPECT_FALSE(fs::exists(readyFile));
  EXPECT_FALSE(follower_->ready());
  EXPECT_EQ(served(), Tree{});

  shared_.failReads = false;
  // The follower counts as ready once its ready file is written.
  ASSERT_TRUE(eventually([&] { return follower_->ready(); }));
  EXPECT_TRUE(fs::exists(readyFile));
  EXPECT_EQ(served(), (Tree{{"hello/index.ts", "v1"}, {"other/index.ts", "o1"}}));
  EXPECT_EQ(testsupport::readFile(readyFile),
            "revision " + std::to_string(sharedStore_->revision().value_or(-1)) + "\n");
  stop();
  EXPECT_FALSE(fs::exists(readyFile));
  EXPECT_NE(logText_.str().find(
                "follower: the pass failed, the next one follows in 20 ms: "
                "cannot read the store's revision: server closed the connection unexpectedly"),
            std::string::npos)
      << logText_.str();
}

}  // namespace
}  // namespace zolvi::instance
