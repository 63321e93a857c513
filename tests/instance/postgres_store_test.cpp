// What the PostgreSQL store adds to the store's contract (store_test.cpp):
// its own schema and its version, several processes on one store, the
// sessions of the readers that download in pieces, the change hints, a
// server that goes away and comes back, the import of a SQLite store, and
// connection strings whose password stays out of every error.

#include "instance/store/postgres_store.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instance/store/pq.hpp"
#include "instance/store/sqlite_store.hpp"
#include "support/postgres.hpp"
#include "support/refused_port.hpp"
#include "support/temp_dir.hpp"

namespace zolvi::instance {
namespace {

using namespace std::chrono_literals;
using testsupport::PostgresServer;

// A fresh database of the shared server.
std::string freshDatabase() {
  auto server = testsupport::sharedPostgres();
  EXPECT_TRUE(server.has_value()) << server.error().message;
  if (!server) return "";
  auto database = (*server)->createDatabase();
  EXPECT_TRUE(database.has_value()) << database.error().message;
  return database.value_or("");
}

// A server of the test's own, for the tests that stop it, with one database.
struct OwnServer {
  std::unique_ptr<PostgresServer> server;
  std::string conninfo;
};

OwnServer ownServer() {
  auto started = PostgresServer::start();
  EXPECT_TRUE(started.has_value()) << started.error().message;
  if (!started) return {};
  auto conninfo = (*started)->createDatabase();
  EXPECT_TRUE(conninfo.has_value()) << conninfo.error().message;
  if (!conninfo) return {};
  return {std::move(*started), std::move(*conninfo)};
}

std::unique_ptr<PostgresStore> openStore(const std::string& conninfo,
                                         const std::string& schema = "zolvi") {
  auto store = PostgresStore::open({conninfo, schema});
  EXPECT_TRUE(store.has_value()) << store.error().message;
  return store ? std::move(*store) : nullptr;
}

pq::Connection connect(const std::string& conninfo) {
  auto connection = pq::Connection::open(conninfo);
  EXPECT_TRUE(connection.has_value()) << connection.error().message;
  return std::move(connection.value());
}

// The first column of the first row of `sql`.
std::string answer(pq::Connection& connection, const std::string& sql) {
  auto rows = connection.query(sql);
  EXPECT_TRUE(rows.has_value()) << rows.error().message;
  return rows && rows->size() > 0 ? rows->text(0, 0) : "";
}

// The payloads of the change hints that reach `listener` within `timeout`.
std::vector<std::string> hintsWithin(pq::Connection& listener, std::chrono::milliseconds timeout) {
  std::vector<std::string> payloads;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watched{PQsocket(listener.handle()), POLLIN, 0};
    ::poll(&watched, 1, 20);
    PQconsumeInput(listener.handle());
    while (PGnotify* notice = PQnotifies(listener.handle())) {
      payloads.emplace_back(notice->extra);
      PQfreemem(notice);
    }
  }
  return payloads;
}

DeployRequest request(const std::string& slug, std::vector<UploadedFile> files) {
  return DeployRequest{slug, slug, files.front().name, true, std::move(files)};
}

TEST(PostgresStore, KeepsToItsSchemaAndRefusesANewerVersionOfIt) {
  const auto conninfo = freshDatabase();
  {
    auto store = openStore(conninfo, "functions_2");
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->deploy(request("f", {{"index.ts", "v1"}})));
  }
  auto connection = connect(conninfo);
  EXPECT_EQ(answer(connection, "SELECT count(*) FROM functions_2.functions"), "1");
  EXPECT_EQ(answer(connection, "SELECT version FROM functions_2.schema_version"),
            std::to_string(kPostgresSchemaVersion));
  EXPECT_EQ(answer(connection, "SELECT count(*) FROM pg_namespace WHERE nspname = 'zolvi'"), "0");

  // A second store in another schema of the same database starts empty.
  auto other = openStore(conninfo);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->listFunctions()->empty());

  ASSERT_TRUE(connection.execute("UPDATE functions_2.schema_version SET version = 99"));
  auto refused = PostgresStore::open({conninfo, "functions_2"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("the store's schema \"functions_2\" is of version 99, "
                                         "newer than this zolvi-instance knows (" +
                                         std::to_string(kPostgresSchemaVersion) + ")"),
            std::string::npos)
      << refused.error().message;
}

// Replicas that start together on a new database make the schema once:
// none fails on another's half-made tables.
TEST(PostgresStore, StoresOpeningTogetherMakeTheSchemaOnce) {
  const auto conninfo = freshDatabase();
  constexpr int kReplicas = 6;
  std::vector<std::thread> openers;
  openers.reserve(kReplicas);
  std::atomic<int> opened = 0;
  for (int i = 0; i < kReplicas; ++i) {
    openers.emplace_back([&] {
      auto store = PostgresStore::open({conninfo});
      EXPECT_TRUE(store.has_value()) << store.error().message;
      if (store) ++opened;
    });
  }
  for (auto& opener : openers) opener.join();
  EXPECT_EQ(opened, kReplicas);
  auto connection = connect(conninfo);
  EXPECT_EQ(answer(connection, "SELECT count(*) FROM zolvi.schema_version"), "1");
  EXPECT_EQ(answer(connection, "SELECT count(*) FROM zolvi.revision"), "1");
}

// The name is spliced into SQL as it is: only the plain form passes, before
// any connection.
TEST(PostgresStore, RefusesASchemaNameThatIsNotPlain) {
  for (const std::string& name : std::vector<std::string>{
           "", "Zolvi", "1st", "a-b", "zolvi; DROP TABLE x", "\"zolvi\"", std::string(64, 'a')}) {
    auto refused = PostgresStore::open({"host=/nonexistent", name});
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_NE(refused.error().message.find("is not of lowercase letters"), std::string::npos)
        << refused.error().message;
  }
}

// Two store objects stand for two processes. Their deploys of one slug
// follow one another: every read finds the files of one deploy, never a
// mix, and the versions count every deploy of both.
TEST(PostgresStore, DeploysOfOneSlugFromTwoConnectionsEndWithOneWholeVersion) {
  const auto conninfo = freshDatabase();
  auto first = openStore(conninfo);
  auto second = openStore(conninfo);
  auto reader = openStore(conninfo);
  ASSERT_TRUE(first && second && reader);
  constexpr int kDeploys = 25;
  std::atomic<int> created = 0;
  const auto deployer = [&](PostgresStore& store, const std::string& who) {
    for (int i = 0; i < kDeploys; ++i) {
      const std::string tag = who + std::to_string(i);
      auto outcome =
          store.deploy(request("shared", {{"index.ts", tag}, {"lib.ts", tag}, {who + ".ts", tag}}));
      ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
      if (outcome->created) ++created;
    }
  };
  std::atomic<bool> done = false;
  std::thread a([&] { deployer(*first, "a"); });
  std::thread b([&] { deployer(*second, "b"); });
  std::thread watcher([&] {
    while (!done) {
      auto files = reader->functionFiles("shared");
      ASSERT_TRUE(files.has_value()) << files.error().message;
      if (!*files) continue;
      ASSERT_EQ((*files)->size(), 3u);
      for (const auto& file : **files) EXPECT_EQ(file.content, (*files)->front().content);
    }
  });
  a.join();
  b.join();
  done = true;
  watcher.join();
  EXPECT_EQ(created, 1);
  auto function = reader->findFunction("shared");
  ASSERT_TRUE(function.has_value() && function->has_value());
  EXPECT_EQ((*function)->version, 2 * kDeploys);
  EXPECT_EQ(reader->revision().value_or(-1), 2 * kDeploys);
}

// Files are kept once per content, and a content no function names any
// more is gone with the change that dropped it.
TEST(PostgresStore, KeepsOneBlobPerContentAndDropsThoseNoLongerUsed) {
  const auto conninfo = freshDatabase();
  auto store = openStore(conninfo);
  ASSERT_NE(store, nullptr);
  auto connection = connect(conninfo);
  const auto blobs = [&] { return answer(connection, "SELECT count(*) FROM zolvi.blobs"); };
  ASSERT_TRUE(store->deploy(request("a", {{"index.ts", "shared"}, {"a.ts", "only a"}})));
  ASSERT_TRUE(store->deploy(request("b", {{"index.ts", "shared"}, {"copy.ts", "shared"}})));
  EXPECT_EQ(blobs(), "2");
  ASSERT_TRUE(store->deploy(request("a", {{"index.ts", "new a"}})));
  EXPECT_EQ(blobs(), "2");  // "only a" gone, "shared" kept for b
  ASSERT_TRUE(store->deleteFunction("b").value_or(false));
  EXPECT_EQ(blobs(), "1");
  EXPECT_EQ(store->functionFiles("a")->value(), (std::vector<UploadedFile>{{"index.ts", "new a"}}));
}

// A change's statements go to the server together, each prepared once per
// connection, up to a bound past which they run unprepared: changes of
// many shapes all keep what they were given, and one the server refuses
// midway keeps nothing of itself, sends no hint, and leaves the store
// working.
TEST(PostgresStore, ChangesOfManyShapesAndARefusedOneKeepExactlyWhatTheyShould) {
  const auto conninfo = freshDatabase();
  auto store = openStore(conninfo);
  auto other = openStore(conninfo);
  ASSERT_TRUE(store && other);
  std::vector<std::vector<UploadedFile>> deployed;
  for (int count = 1; count <= 70; ++count) {
    auto& files = deployed.emplace_back();
    for (int i = 0; i < count; ++i) files.push_back({"f" + std::to_string(i), std::to_string(i)});
    auto outcome = store->deploy(request("fn" + std::to_string(count), files), count % 2 == 0);
    ASSERT_TRUE(outcome.has_value()) << count << ": " << outcome.error().message;
  }
  for (int count = 1; count <= 70; ++count) {
    auto files = other->functionFiles("fn" + std::to_string(count));
    ASSERT_TRUE(files.has_value() && files->has_value()) << count;
    EXPECT_EQ(**files, deployed[static_cast<std::size_t>(count) - 1]) << count;
  }
  EXPECT_EQ(other->managedFolders().value_or(std::vector<std::string>{}).size(), 35u);
  // A redeploy that keeps one content and drops another: the kept one's
  // blob stays, the dropped one's (named nowhere else) goes.
  ASSERT_TRUE(store->deploy(request("fn2", {{"f0", "0"}, {"f1", "only here"}})));
  ASSERT_TRUE(store->deploy(request("fn2", {{"f0", "0"}})));
  auto connection = connect(conninfo);
  EXPECT_EQ(answer(connection, "SELECT count(*) FROM zolvi.blobs WHERE content = 'only here'"),
            "0");
  EXPECT_EQ(other->functionFiles("fn2")->value(), (std::vector<UploadedFile>{{"f0", "0"}}));

  ASSERT_TRUE(connection.execute("LISTEN zolvi_changes"));
  const auto revision = store->revision().value_or(-1);
  auto refused = request("fn1", {{"f0", "new"}});
  refused.entrypointPath =
      std::string(1, static_cast<char>(0xff));  // no UTF-8: the function's row is refused
  auto failed = store->deploy(refused);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("UTF8"), std::string::npos) << failed.error().message;
  EXPECT_EQ(other->functionFiles("fn1")->value(), deployed[0]);
  EXPECT_EQ(other->revision().value_or(-1), revision);
  EXPECT_TRUE(hintsWithin(connection, 200ms).empty());
  auto next = store->deploy(request("fn1", {{"f0", "new"}}));
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_EQ(next->function.version, 2);
  EXPECT_EQ(other->revision().value_or(-1), revision + 1);
  EXPECT_EQ(hintsWithin(connection, 300ms), std::vector<std::string>{std::to_string(revision + 1)});
}

// Files go to the server several to a statement, up to a count and a size,
// and a large content is read in pieces of a mebibyte: many files, and
// every size around a piece's edge, come back whole, in order.
TEST(PostgresStore, StoresAndReadsManyFilesAndLargeOnesWhole) {
  auto store = openStore(freshDatabase());
  ASSERT_NE(store, nullptr);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<UploadedFile> files;
  for (const std::size_t size : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 3}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) % 251);
    files.push_back({"f" + std::to_string(size), std::move(content)});
  }
  for (int i = 0; i < 230; ++i)
    files.push_back({"small/" + std::to_string(i), std::to_string(i % 7)});
  ASSERT_TRUE(store->deploy(request("big", files)));
  auto read = store->functionFiles("big");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_TRUE(**read == files);
}

// Bytes that differ from one offset to the next, computed where they are
// compared, so that a large file need not be held to check it.
char patternedAt(std::uint64_t offset) { return static_cast<char>((offset * 7 + 3) % 251); }

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = patternedAt(i);
  return bytes;
}

// Every byte of file `index` read in pieces of `piece` bytes; false (and a
// failure) at the first that is missing or wrong.
bool readsPatterned(StoredFiles& reader, std::size_t index, std::size_t piece) {
  std::string buffer(piece, '\0');
  std::uint64_t offset = 0;
  while (true) {
    auto got = reader.read(index, offset, buffer);
    if (!got) {
      ADD_FAILURE() << got.error().message;
      return false;
    }
    if (*got == 0) break;
    for (std::size_t i = 0; i < *got; ++i) {
      if (buffer[i] != patternedAt(offset + i)) {
        ADD_FAILURE() << "wrong byte at " << offset + i;
        return false;
      }
    }
    offset += *got;
  }
  EXPECT_EQ(offset, reader.entries()[index].size);
  return offset == reader.entries()[index].size;
}

std::unique_ptr<StoredFiles> openReader(Store& store, const std::string& slug) {
  auto opened = store.openFunctionFiles(slug);
  EXPECT_TRUE(opened.has_value()) << opened.error().message;
  if (!opened || !*opened) return nullptr;
  return std::move(**opened);
}

// Past the chunk a reader's first read takes ahead: a read there asks the
// server again.
constexpr std::uint64_t kBeyondAChunk = std::uint64_t{1} << 20;

// A store holding one file longer than that chunk, and a reader of it whose
// first read (which a test also checks) took the chunk, so that its session
// is the one inside a transaction.
struct ReaderInTransaction {
  std::unique_ptr<PostgresStore> store;
  std::unique_ptr<StoredFiles> reader;

  void open(const std::string& conninfo) {
    store = openStore(conninfo);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->deploy(request("f", {{"index.ts", patterned(kBeyondAChunk + 100000)}})));
    reader = openReader(*store, "f");
    ASSERT_NE(reader, nullptr);
    std::string piece(100, '\0');
    ASSERT_EQ(reader->read(0, 0, piece).value_or(0), piece.size()) << "a normal read works";
  }
};

// The sessions of the database `connection` is in, itself included, once
// they settle at `expected` (a closed session leaves the list a moment
// after its connection closes) or after a few seconds.
std::string sessionsSettlingAt(pq::Connection& connection, const std::string& expected) {
  std::string count;
  for (int attempt = 0; attempt < 100; ++attempt) {
    count = answer(connection,
                   "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()");
    if (count == expected) break;
    std::this_thread::sleep_for(50ms);
  }
  return count;
}

// Each reader holds a session of its own, closed when it goes; beyond the
// bound, or when the server takes no new session, the files are read whole
// on the store's own and say so by the memory they hold.
TEST(PostgresStore, ReadersBeyondTheBoundOrTheServersLimitReadTheFilesWhole) {
  const auto conninfo = freshDatabase();
  auto store = openStore(conninfo);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->deploy(request("f", {{"index.ts", patterned(5000)}, {"empty.ts", ""}})));
  auto observer = connect(conninfo);
  std::vector<std::unique_ptr<StoredFiles>> readers;
  for (std::size_t i = 0; i < kMaxPostgresPieceReaders + 2; ++i) {
    readers.push_back(openReader(*store, "f"));
    ASSERT_NE(readers.back(), nullptr);
  }
  EXPECT_EQ(sessionsSettlingAt(observer, std::to_string(kMaxPostgresPieceReaders + 2)),
            std::to_string(kMaxPostgresPieceReaders + 2))
      << "one session per reader, the store's and the observer's";
  for (std::size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(readers[i]->heldBytes() > 0, i >= kMaxPostgresPieceReaders);
    ASSERT_EQ(readers[i]->entries().size(), 2u);
    EXPECT_TRUE(readsPatterned(*readers[i], 0, 4096));
    EXPECT_EQ(readers[i]->entries()[1].size, 0u);
  }
  readers.erase(readers.begin());
  readers.push_back(openReader(*store, "f"));
  ASSERT_NE(readers.back(), nullptr);
  EXPECT_EQ(readers.back()->heldBytes(), 0u) << "a freed place is taken again";
  readers.clear();
  EXPECT_EQ(sessionsSettlingAt(observer, "2"), "2") << "the readers' sessions stay open";

  // The database takes no new session: the store's own reads the files.
  const auto database = answer(observer, "SELECT current_database()");
  auto server = testsupport::sharedPostgres();
  ASSERT_TRUE(server.has_value());
  auto closed =
      (*server)->execute("postgres", "ALTER DATABASE " + database + " ALLOW_CONNECTIONS false");
  ASSERT_TRUE(closed.has_value()) << closed.error().message;
  auto whole = openReader(*store, "f");
  ASSERT_NE(whole, nullptr);
  EXPECT_GT(whole->heldBytes(), 0u);
  EXPECT_TRUE(readsPatterned(*whole, 0, 1000));
}

// Readers are read on threads of their own (the listener's) while the
// store's connection serves deploys on another: each keeps to its session
// and its snapshot.
TEST(PostgresStore, ReadersOnOtherThreadsKeepTheirVersionWhileTheStoreDeploys) {
  auto store = openStore(freshDatabase());
  ASSERT_NE(store, nullptr);
  const auto first = patterned(200000);
  ASSERT_TRUE(store->deploy(request("f", {{"index.ts", first}})));
  std::vector<std::unique_ptr<StoredFiles>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(openReader(*store, "f"));
    ASSERT_NE(readers.back(), nullptr);
  }
  std::vector<std::thread> threads;
  threads.reserve(readers.size());
  for (auto& reader : readers) {
    threads.emplace_back([&reader] { EXPECT_TRUE(readsPatterned(*reader, 0, 3000)); });
  }
  for (int version = 2; version < 12; ++version) {
    EXPECT_TRUE(store->deploy(request("f", {{"index.ts", std::to_string(version)}})));
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store->functionFiles("f")->value(), (std::vector<UploadedFile>{{"index.ts", "11"}}));
}

// A reader whose session ends (the server's timeout for a transaction left
// idle, or a restart) fails its next read, and says why; it never reads on
// in another snapshot. The store and the next reader are not affected.
TEST(PostgresStore, AReaderWhoseSessionEndedFailsItsNextRead) {
  const auto conninfo = freshDatabase();
  ReaderInTransaction opened;
  ASSERT_NO_FATAL_FAILURE(opened.open(conninfo));
  auto& store = opened.store;
  auto& reader = opened.reader;
  std::string piece(100, '\0');
  auto observer = connect(conninfo);
  EXPECT_EQ(answer(observer,
                   "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                   "current_database() AND state = 'idle in transaction'"),
            "1");
  auto failed = reader->read(0, kBeyondAChunk, piece);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("the download's connection to the store was lost"),
            std::string::npos)
      << failed.error().message;
  EXPECT_FALSE(reader->read(0, kBeyondAChunk, piece).has_value()) << "nor on a later read";
  EXPECT_FALSE(reader->read(0, 100, piece).has_value()) << "nor on a read of the first chunk";
  EXPECT_TRUE(store->deploy(request("f", {{"index.ts", "v2"}})));
  auto next = openReader(*store, "f");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->entries()[0].size, 2u);
}

// Lets a stopped server process run on when it goes, however the test ends.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  ~StoppedProcess() {
    if (stopped_) (void)::kill(pid_, SIGCONT);
  }
  bool stopped() const { return stopped_; }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

// A server process that stops while its machine still answers on the
// network is seen by no timeout of the server's or of the socket's: the
// reader gives up on its read after its own 5 s, closes its session and
// fails every later read; the store and the next reader are not affected.
TEST(PostgresStore, AReaderWhoseServerStopsAnsweringFailsItsReadWithinItsDeadline) {
  const auto conninfo = freshDatabase();
  ReaderInTransaction opened;
  ASSERT_NO_FATAL_FAILURE(opened.open(conninfo));
  auto& store = opened.store;
  auto& reader = opened.reader;
  std::string piece(100, '\0');
  auto observer = connect(conninfo);
  // The reader's is the one session inside a transaction.
  const auto pid = answer(observer,
                          "SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                          "AND state = 'idle in transaction'");
  ASSERT_FALSE(pid.empty());
  {
    StoppedProcess stopped(static_cast<pid_t>(std::stoi(pid)));
    ASSERT_TRUE(stopped.stopped()) << "cannot stop process " << pid;
    const auto started = std::chrono::steady_clock::now();
    auto failed = reader->read(0, kBeyondAChunk, piece);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("did not answer the download's read"), std::string::npos)
        << failed.error().message;
    EXPECT_NE(failed.error().message.find("within 5 s"), std::string::npos)
        << failed.error().message;
    EXPECT_GE(waited, 4900ms);
    EXPECT_LE(waited, 6s);
    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader->read(0, kBeyondAChunk, piece).has_value()) << "nor on a later read";
    EXPECT_FALSE(reader->read(0, 100, piece).has_value()) << "nor on a read of the first chunk";
    EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms) << "later reads fail at once";
  }
  // Run on, the process finds its session closed and ends.
  std::string left;
  for (int attempt = 0; attempt < 100 && left != "0"; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(50ms);
    left = answer(observer, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid);
  }
  EXPECT_EQ(left, "0") << "the stopped reader's session is gone";
  EXPECT_TRUE(store->deploy(request("f", {{"index.ts", "v2"}})));
  auto next = openReader(*store, "f");
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->entries()[0].size, 2u);
  EXPECT_EQ(next->read(0, 0, piece).value_or(0), 2u);
  EXPECT_EQ(piece.substr(0, 2), "v2");
}

// The scans of the blobs table that the server counted for sessions gone
// (a session's counts reach the statistics when it ends).
std::int64_t blobScans(pq::Connection& observer) {
  (void)observer.execute("SELECT pg_stat_clear_snapshot()");
  const auto scans = answer(observer,
                            "SELECT coalesce(seq_scan, 0) + coalesce(idx_scan, 0) FROM "
                            "pg_stat_user_tables WHERE relname = 'blobs'");
  return scans.empty() ? -1 : std::stoll(scans);
}

// The listener reads in pieces of 64 KiB; each statement reads a chunk of
// a mebibyte ahead, which the reader holds (and says so) until it is handed
// out: a download of 8 MiB costs about 8 statements, not 128.
TEST(PostgresStore, AReaderReadsAheadAChunkPerStatement) {
  constexpr std::size_t kFile = (std::size_t{8} << 20) + 5000;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  constexpr std::size_t kListenerPiece = std::size_t{64} << 10;
  const auto conninfo = freshDatabase();
  auto store = openStore(conninfo);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->deploy(request("big", {{"index.ts", patterned(kFile)}})));
  // The store let go of its connection after so large a deploy: the
  // observer's is the one session.
  auto observer = connect(conninfo);
  ASSERT_EQ(sessionsSettlingAt(observer, "1"), "1");
  const auto before = blobScans(observer);
  auto reader = openReader(*store, "big");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->heldBytes(), 0u);
  std::string piece(kListenerPiece, '\0');
  ASSERT_EQ(reader->read(0, 0, piece).value_or(0), piece.size());
  EXPECT_EQ(reader->heldBytes(), kChunk) << "the rest of the chunk waits for the next reads";
  ASSERT_EQ(reader->read(0, kChunk - kListenerPiece, piece).value_or(0), piece.size());
  EXPECT_EQ(reader->heldBytes(), 0u) << "a chunk handed out whole is let go of";
  EXPECT_TRUE(readsPatterned(*reader, 0, kListenerPiece));
  EXPECT_LE(reader->heldBytes(), kChunk);
  reader.reset();
  ASSERT_EQ(sessionsSettlingAt(observer, "1"), "1");
  // The list, the first chunk (for the first two reads) and the whole
  // file's 9 chunks.
  const auto expected = before + 1 + 1 + 9;
  auto scans = blobScans(observer);
  for (int attempt = 0; attempt < 100 && scans < expected; ++attempt) {
    std::this_thread::sleep_for(50ms);
    scans = blobScans(observer);
  }
  EXPECT_EQ(scans, expected) << "statements on the blobs, " << before << " before";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A figure of /proc/self/status in KiB ("VmHWM:", "VmRSS:"), -1 when absent.
long statusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// A large file read in the listener's pieces holds about a piece: the
// process's peak grows by far less than the file.
TEST(PostgresStore, AReaderOfALargeFileHoldsAboutAPiece) {
  constexpr std::size_t kFile = std::size_t{40} << 20;
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  auto store = openStore(freshDatabase());
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->deploy(request("big", {{"index.ts", patterned(kFile)}})));
  auto reader = openReader(*store, "big");
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(reader->entries()[0].size, kFile);
  EXPECT_EQ(reader->heldBytes(), 0u);
  // Writing 5 sets the peak back to the resident set of now.
  if (!std::ofstream("/proc/self/clear_refs").write("5", 1)) {
    GTEST_SKIP() << "the peak resident set cannot be reset here";
  }
  const auto before = statusKib("VmHWM:");
  ASSERT_GT(before, 0);
  EXPECT_TRUE(readsPatterned(*reader, 0, kPiece));
  const auto grown = statusKib("VmHWM:") - before;
  EXPECT_LT(grown, 8 * 1024) << "KiB more at the peak while reading";
}
#endif

// A kept change reaches every listener with its revision; a change rolled
// back (its secrets step failed) and one that changed nothing send none.
TEST(PostgresFeed, HintsEveryKeptChangeWithItsRevisionAndNoOther) {
  const auto conninfo = freshDatabase();
  auto store = openStore(conninfo);
  ASSERT_NE(store, nullptr);
  auto feed = store->openChangeFeed();
  ASSERT_TRUE(feed.has_value()) << feed.error().message;
  auto listener = connect(conninfo);
  ASSERT_TRUE(listener.execute("LISTEN zolvi_changes"));

  EXPECT_EQ((*feed)->wait(50ms).value_or(FeedEvent::kNotified), FeedEvent::kTimedOut);
  ASSERT_TRUE(store->deploy(request("f", {{"index.ts", "v1"}})));
  EXPECT_EQ((*feed)->wait(5s).value_or(FeedEvent::kTimedOut), FeedEvent::kNotified);
  const auto revision = store->revision().value_or(-1);
  EXPECT_EQ(hintsWithin(listener, 300ms), std::vector<std::string>{std::to_string(revision)});

  const auto fails = []() -> platform::Result<void> { return platform::fail("read-only"); };
  EXPECT_FALSE(store->putSecrets({{"A", "a", "t"}}, fails).has_value());
  EXPECT_FALSE(store->deleteFunction("missing").value_or(true));
  EXPECT_EQ((*feed)->wait(300ms).value_or(FeedEvent::kNotified), FeedEvent::kTimedOut);
  EXPECT_TRUE(hintsWithin(listener, 100ms).empty());
  EXPECT_EQ(store->revision().value_or(-1), revision);

  ASSERT_TRUE(store->putSecrets({{"A", "a", "t"}}));
  EXPECT_EQ(hintsWithin(listener, 300ms), std::vector<std::string>{std::to_string(revision + 1)});

  // interrupt() ends a wait in progress, and every later one at once.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    (*feed)->interrupt();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE((*feed)->wait(10s).has_value());
  stopper.join();
  EXPECT_TRUE((*feed)->wait(10s).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A wait far longer than poll's int of milliseconds, or than the clock
// can add, still ends with the next hint, not at once or never.
TEST(PostgresFeed, AVeryLongWaitEndsWithTheNextHint) {
  auto store = openStore(freshDatabase());
  ASSERT_NE(store, nullptr);
  for (const auto timeout : {std::chrono::milliseconds(2'147'484'000),
                             std::chrono::milliseconds(std::chrono::milliseconds::max())}) {
    SCOPED_TRACE(timeout.count());
    auto feed = store->openChangeFeed();
    ASSERT_TRUE(feed.has_value()) << feed.error().message;
    std::thread deployer([&] {
      std::this_thread::sleep_for(200ms);
      EXPECT_TRUE(store->deploy(request("f", {{"index.ts", "v"}})));
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ((*feed)->wait(timeout).value_or(FeedEvent::kTimedOut), FeedEvent::kNotified);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
    deployer.join();
  }
}

TEST(PostgresFeed, ReportsReconnectedOnceTheRestartedServerIsBack) {
  auto own = ownServer();
  ASSERT_NE(own.server, nullptr);
  auto store = openStore(own.conninfo);
  ASSERT_NE(store, nullptr);
  auto feed = store->openChangeFeed();
  ASSERT_TRUE(feed.has_value()) << feed.error().message;

  ASSERT_TRUE(own.server->stop());
  // The lost connection is seen at once; listening again fails while the
  // server is down, and says so.
  auto lost = (*feed)->wait(5s);
  ASSERT_FALSE(lost.has_value());
  EXPECT_NE(lost.error().message.find("cannot listen again yet"), std::string::npos)
      << lost.error().message;
  EXPECT_EQ(lost.error().message.find(own.server->password()), std::string::npos);

  ASSERT_TRUE(own.server->startAgain());
  EXPECT_EQ((*feed)->wait(5s).value_or(FeedEvent::kTimedOut), FeedEvent::kReconnected);
  ASSERT_TRUE(store->deploy(request("f", {{"index.ts", "v1"}})));
  EXPECT_EQ((*feed)->wait(5s).value_or(FeedEvent::kTimedOut), FeedEvent::kNotified);
}

// A health check never waits behind a change in progress: it answers from
// the change's last exchange at once. With the store free it checks the
// connection: it fails while the server is down and answers once it is back.
TEST(PostgresStore, PingAnswersAtOnceBehindAChangeAndFollowsTheServer) {
  auto own = ownServer();
  ASSERT_NE(own.server, nullptr);
  auto store = openStore(own.conninfo);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->ping());

  // The secrets' step runs inside the change, with the store held.
  std::atomic<bool> inChange = false;
  std::atomic<bool> release = false;
  std::thread changer([&] {
    const auto step = [&]() -> platform::Result<void> {
      inChange = true;
      while (!release) std::this_thread::sleep_for(5ms);
      return {};
    };
    EXPECT_TRUE(store->putSecrets({{"A", "a", "t"}}, step));
  });
  while (!inChange) std::this_thread::sleep_for(5ms);
  const auto started = std::chrono::steady_clock::now();
  auto busy = store->ping();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
  EXPECT_TRUE(busy.has_value()) << busy.error().message;
  release = true;
  changer.join();

  ASSERT_TRUE(own.server->stop());
  auto down = store->ping();
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().message.find(own.server->password()), std::string::npos);
  ASSERT_TRUE(own.server->startAgain());
  auto back = store->ping();
  EXPECT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(store->listSecrets().value_or(std::vector<SecretRecord>{}).size(), 1u);
}

// A restart between calls goes unnoticed (reads, and writes that may run
// twice, run again on a new connection; a change starts on one); a change
// while the server is down fails with a clear error, and the next call
// after it is back works.
TEST(PostgresStore, WorksOnAcrossARestartAndFailsClearlyWhileTheServerIsDown) {
  auto own = ownServer();
  ASSERT_NE(own.server, nullptr);
  auto store = openStore(own.conninfo);
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->deploy(request("f", {{"index.ts", "v1"}})));

  ASSERT_TRUE(own.server->stop());
  ASSERT_TRUE(own.server->startAgain());
  auto listed = store->listFunctions();
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  ASSERT_TRUE(own.server->stop());
  ASSERT_TRUE(own.server->startAgain());
  auto identified = store->setFolderIdentity("f", 5);
  ASSERT_TRUE(identified.has_value()) << identified.error().message;
  ASSERT_TRUE(own.server->stop());
  ASSERT_TRUE(own.server->startAgain());
  auto redeployed = store->deploy(request("f", {{"index.ts", "v2"}}));
  ASSERT_TRUE(redeployed.has_value()) << redeployed.error().message;

  ASSERT_TRUE(own.server->stop());
  auto failed = store->deploy(request("f", {{"index.ts", "v3"}}));
  ASSERT_FALSE(failed.has_value());
  const auto& message = failed.error().message;
  EXPECT_EQ(message.rfind("failed to deploy: cannot connect to host=127.0.0.1 port=" +
                              std::to_string(own.server->port()),
                          0),
            0u)
      << message;
  EXPECT_EQ(message.find(own.server->password()), std::string::npos) << message;
  EXPECT_FALSE(store->revision().has_value());

  ASSERT_TRUE(own.server->startAgain());
  auto back = store->deploy(request("f", {{"index.ts", "v4"}}));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->function.version, 3);
  EXPECT_EQ(store->functionFiles("f")->value(), (std::vector<UploadedFile>{{"index.ts", "v4"}}));
}

TEST(PostgresStore, ImportsASqliteStoreWholeAndOnlyIntoAnEmptyOne) {
  testsupport::TempDir dir;
  std::int64_t clock = 1000;
  auto sqlite = SqliteStore::open(dir.path(), [&] { return clock; });
  ASSERT_TRUE(sqlite.has_value()) << sqlite.error().message;
  Store& source = **sqlite;
  const std::string binary("\0\x01\xff\r\n", 5);
  ASSERT_TRUE(source.deploy(request("hello", {{"index.ts", "v1"}})));
  clock = 2000;
  ASSERT_TRUE(
      source.deploy(request("hello", {{"index.ts", binary}, {"../_shared/x.ts", ""}}), true));
  ASSERT_TRUE(source.deploy(request("other", {{"main.ts", "o"}})));
  ASSERT_TRUE(source.setFolderManaged("gone", true));  // a folder still to be removed
  ASSERT_TRUE(source.setFolderIdentity("hello", 77));
  ASSERT_TRUE(source.putSecrets({{"A", "da", "2026-01-01T00:00:00Z"}, {"B", "db", "t2"}}));

  const auto conninfo = freshDatabase();
  auto target = openStore(conninfo);
  ASSERT_NE(target, nullptr);
  auto feed = target->openChangeFeed();
  ASSERT_TRUE(feed.has_value());
  auto summary = target->importFrom(source);
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(summary->functions, 2u);
  EXPECT_EQ(summary->folders, 2u);
  EXPECT_EQ(summary->secrets, 2u);
  EXPECT_EQ((*feed)->wait(5s).value_or(FeedEvent::kTimedOut), FeedEvent::kNotified);

  auto copied = openStore(conninfo);  // what another process reads
  ASSERT_NE(copied, nullptr);
  auto expected = source.listFunctions();
  auto functions = copied->listFunctions();
  ASSERT_TRUE(expected.has_value() && functions.has_value());
  ASSERT_EQ(functions->size(), expected->size());
  for (std::size_t i = 0; i < functions->size(); ++i) {
    const auto& want = expected->at(i);
    const auto& got = functions->at(i);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.slug, want.slug);
    EXPECT_EQ(got.version, want.version);
    EXPECT_EQ(got.createdAt, want.createdAt);
    EXPECT_EQ(got.updatedAt, want.updatedAt);
    EXPECT_EQ(got.entrypointPath, want.entrypointPath);
    EXPECT_EQ(*copied->functionFiles(got.slug), *source.functionFiles(got.slug));
  }
  EXPECT_EQ(functions->front().version, 2);
  EXPECT_EQ(functions->front().createdAt, 1000);
  EXPECT_EQ(*copied->managedFolders(), (std::vector<std::string>{"gone", "hello"}));
  EXPECT_EQ(copied->folderIdentity("hello").value_or(0), 77);
  auto secrets = copied->listSecrets();
  ASSERT_EQ(secrets->size(), 2u);
  EXPECT_EQ(secrets->at(0).digest, "da");
  EXPECT_EQ(secrets->at(0).updatedAt, "2026-01-01T00:00:00Z");

  // Into a store that holds anything, nothing is imported.
  auto again = target->importFrom(source);
  ASSERT_FALSE(again.has_value());
  EXPECT_NE(again.error().message.find("an import goes only into an empty store"),
            std::string::npos)
      << again.error().message;
  EXPECT_EQ(copied->listFunctions()->size(), 2u);
}

TEST(PostgresStore, ErrorTextsNeverHoldThePassword) {
  auto server = testsupport::sharedPostgres();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  const testsupport::RefusedPort refused;
  const std::string secret = "hunter2-not-shown";
  const auto port = std::to_string((*server)->port());
  const auto user = (*server)->user();
  struct Case {
    std::string conninfo;
    std::string described;  // what describeConnection gives
  };
  const std::vector<Case> cases = {
      // The wrong password, as settings and as a URI.
      {"host=127.0.0.1 port=" + port + " dbname=postgres user=" + user + " password=" + secret,
       "host=127.0.0.1 port=" + port + " dbname=postgres user=" + user},
      {"postgresql://" + user + ":" + secret + "@127.0.0.1:" + port + "/postgres",
       "host=127.0.0.1 port=" + port + " dbname=postgres user=" + user},
      // Nobody listening.
      {"host=127.0.0.1 port=" + std::to_string(refused.port()) + " password=" + secret,
       "host=127.0.0.1 port=" + std::to_string(refused.port())},
      // Strings libpq cannot parse, whose own messages quote them.
      {"host=127.0.0.1 " + secret, "a connection string that does not parse"},
      {"postgresql://u:" + secret + "@127.0.0.1/db?nonsense=%zz",
       "a connection string that does not parse"},
      {"password='" + secret, "a connection string that does not parse"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(describeConnection(item.conninfo), item.described);
    auto store = PostgresStore::open({item.conninfo});
    ASSERT_FALSE(store.has_value()) << item.conninfo;
    EXPECT_EQ(store.error().message.find(secret), std::string::npos) << store.error().message;
    EXPECT_NE(store.error().message.find(item.described), std::string::npos)
        << store.error().message;
    auto connection = pq::Connection::open(item.conninfo);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().message.find(secret), std::string::npos)
        << connection.error().message;
  }
  EXPECT_EQ(describeConnection(""), "libpq's default connection");
}

}  // namespace
}  // namespace zolvi::instance
