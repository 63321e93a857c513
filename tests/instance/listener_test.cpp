#include "instance/http/listener.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "manual_clock.hpp"
#include "raw_connection.hpp"
#include "running_instance.hpp"
#include "slow_client.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;
using std::chrono::milliseconds;

constexpr milliseconds kHeadDeadline{10000};
constexpr milliseconds kStopGrace{1000};
// Low enough that a few bytes of body buy whole seconds.
constexpr std::size_t kMinRate = 10;
constexpr char kSmallAnswer[] =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n"
    "\r\nok";
constexpr char kLargeRequest[] = "GET /large HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr char kSmallRequest[] = "GET /small HTTP/1.1\r\nHost: x\r\n\r\n";

ApiResponse textResponse(std::string body) {
  return ApiResponse{200, std::move(body), {}, "text/plain"};
}

// More than the kernel's buffers of both ends hold, so a client that does not
// read keeps its answer in the middle of being written.
const std::string& largePayload() {
  static const std::string payload(std::size_t{32} << 20, 'x');
  return payload;
}

std::string largeAnswer() { return encodeAnswer(textResponse(largePayload())); }

// A listener on a free port, serving on a thread of its own with the manual
// clock: /large gets largeAnswer(), anything else kSmallAnswer.
class ServedListener {
 public:
  explicit ServedListener(const ManualClock& clock)
      : listener_(
            ListenerSettings{.headerTimeout = kHeadDeadline,
                             .maxBodyBytes = 1024,
                             .minBytesPerSecond = kMinRate,
                             .stopGrace = kStopGrace},
            [](const ApiRequest& request) {
              return textResponse(request.head.target == "/large" ? largePayload() : "ok");
            },
            [](const Refusal& refusal, milliseconds) {
              return ApiResponse{refusal.status, refusal.reason, {}, "text/plain"};
            },
            {}, clock.reader()),
        port_(listener_.bind("127.0.0.1", 0).value_or(-1)),
        served_(std::async(std::launch::async, [this] { return listener_.run(); })) {}
  ~ServedListener() {
    listener_.stop();
    if (served_.valid()) served_.wait();
  }
  ServedListener(const ServedListener&) = delete;
  ServedListener& operator=(const ServedListener&) = delete;

  int port() const { return port_; }
  // Safe to call again: each call wakes the loop, which then reads its clock.
  void stop() { listener_.stop(); }
  // True when run() returned (true) within the guard.
  bool ended() {
    return served_.wait_for(std::chrono::seconds(10)) == std::future_status::ready && served_.get();
  }

  // One complete request and its answer. Everything sent on other
  // connections before it has been taken in, and the deadlines checked at
  // the clock's present time, by the time the answer arrives: the loop
  // accepts in order, reads all that is waiting on each connection, and
  // checks deadlines before it writes an answer computed on a worker.
  std::string exchange() const {
    RawConnection client(port_);
    client.send(kSmallRequest);
    return client.readToEnd().bytes;
  }

 private:
  Listener listener_;
  int port_;
  std::future<bool> served_;
};

struct ReadingCase {
  const char* name;
  std::string sent;       // by the slow client, at once
  milliseconds deadline;  // from the connection's start
  std::string answer;     // what it gets when the deadline passes
};

TEST(InstanceListener, CutsOffAClientAtItsDeadlineAndNotBefore) {
  const std::string bodyHead = "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
  const std::string late = "HTTP/1.1 408 Request Timeout\r\n";
  const ReadingCase cases[] = {
      {"silent", "", kHeadDeadline, ""},
      {"head that stops after its first line", "GET /x HTTP/1.1\r\nHost: x\r\n", kHeadDeadline,
       late},
      {"head whose body has not begun", bodyHead, kHeadDeadline, late},
      // 20 bytes at 10 bytes a second buy 2 seconds beyond the grace period.
      {"body below the minimum rate", bodyHead + std::string(20, 'b'),
       kHeadDeadline + std::chrono::seconds(2), late},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ManualClock clock;
    ServedListener served(clock);
    RawConnection slow(served.port());
    ASSERT_TRUE(slow.send(row.sent));
    EXPECT_EQ(served.exchange(), kSmallAnswer);

    clock.advance(row.deadline - milliseconds(1));
    EXPECT_EQ(served.exchange(), kSmallAnswer);
    EXPECT_FALSE(slow.answered());

    clock.advance(milliseconds(1));
    EXPECT_EQ(served.exchange(), kSmallAnswer);
    const auto received = slow.readToEnd();
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(received.bytes.starts_with(row.answer)) << received.bytes;
    EXPECT_EQ(received.bytes.empty(), row.answer.empty()) << received.bytes;
  }
}

struct StopCase {
  const char* name;
  milliseconds waited;  // after the stop, before the client reads its answer
  bool whole;           // whether the client then gets all of it
};

TEST(InstanceListener, WritesAnAnswerOnItsWayForTheStopGraceAndNoLonger) {
  const StopCase cases[] = {
      {"within the grace", kStopGrace - milliseconds(1), true},
      {"at the end of the grace", kStopGrace, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    ManualClock clock;
    ServedListener served(clock);
    RawConnection idle(served.port());
    auto reader = std::make_unique<RawConnection>(served.port());
    ASSERT_TRUE(reader->send(kLargeRequest));
    std::string received = reader->readSome();
    ASSERT_FALSE(received.empty());  // the answer is being written

    served.stop();
    // A connection still reading is closed at once: the stop has begun.
    EXPECT_TRUE(idle.readToEnd().closed);
    clock.advance(row.waited);
    served.stop();
    if (row.whole) {
      received += reader->readToEnd().bytes;
      reader.reset();
      EXPECT_TRUE(served.ended());
      EXPECT_EQ(received.size(), largeAnswer().size());
    } else {
      EXPECT_TRUE(served.ended());
      const auto rest = reader->readToEnd();
      EXPECT_TRUE(rest.closed);
      EXPECT_LT(received.size() + rest.bytes.size(), largeAnswer().size());
    }
  }
}

// Slow clients of the whole instance: they must not shut others out, and
// they are cut off when the head deadline passes.
TEST(InstanceSlowClients, OthersAreServedWhileSlowClientsWaitAndTheSlowOnesAreCutAtTheDeadline) {
  constexpr milliseconds kDeadline{3000};
  ManualClock clock;
  RunningInstance instance(std::size_t{1} << 20, kDeadline, kDefaultMaxHeldBodyBytes,
                           clock.reader());
  auto slow = openSlowClients(instance.port());

  auto client = instance.client();
  for (int i = 0; i < 3; ++i) {
    auto listed = client.Get(kFunctions, RunningInstance::keyHeader());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->status, 200);
  }
  auto stored = client.Post(kSecrets, RunningInstance::keyHeader(), R"([{"name":"A","value":"v"}])",
                            "application/json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 201);
  // Those answers came while every slow client was still waiting, and so
  // does one just before the deadline.
  clock.advance(kDeadline - milliseconds(1));
  auto listed = client.Get(kFunctions, RunningInstance::keyHeader());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status, 200);
  for (const auto& each : slow) EXPECT_FALSE(each.connection->answered());

  clock.advance(milliseconds(1));
  listed = client.Get(kFunctions, RunningInstance::keyHeader());
  ASSERT_TRUE(listed);
  for (auto& each : slow) {
    const auto received = each.connection->readToEnd();
    EXPECT_TRUE(received.closed);
    EXPECT_TRUE(received.bytes.starts_with("HTTP/1.1 408 Request Timeout\r\n")) << received.bytes;
  }
}

// Heads without a key from four addresses, 1,200 of them, never finish: they
// keep only the keyless share of the slots, the oldest closed for the newest,
// and a client with the key is answered at once.
TEST(InstanceSlowClients, AKeyedRequestIsAnsweredWhileKeylessHeadsFillTheirShare) {
  constexpr int kKeylessHeads = 1200;
  constexpr milliseconds kDeadline{3000};
  // The test holds both ends of every connection.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < 4096) GTEST_SKIP() << "needs 4,096 open files";
  const rlimit inherited = files;
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  {
    ManualClock clock;
    RunningInstance instance(std::size_t{1} << 20, kDeadline, kDefaultMaxHeldBodyBytes,
                             clock.reader());
    std::vector<std::unique_ptr<RawConnection>> keyless;
    for (int i = 0; i < kKeylessHeads; ++i) {
      const std::uint32_t from = INADDR_LOOPBACK + static_cast<std::uint32_t>(i % 4);
      keyless.push_back(std::make_unique<RawConnection>(instance.port(), from));
      ASSERT_TRUE(keyless.back()->connected()) << i;
      keyless.back()->send("G");
    }

    RawConnection keyed(instance.port());
    ASSERT_TRUE(keyed.send(kListRequest));
    EXPECT_TRUE(keyed.readToEnd().bytes.starts_with("HTTP/1.1 200 OK\r\n"));

    // Every head had been taken in when the answer came: the oldest are gone
    // without a word, the newest wait for their deadline.
    int waiting = 0;
    for (int i = 0; i < kKeylessHeads; ++i) {
      if (!keyless[i]->answered()) {
        ++waiting;
        continue;
      }
      // The keyed client too came in before its key showed, and took a slot of the share.
      EXPECT_LT(i, kKeylessHeads - 255) << "a new head was closed";
      EXPECT_EQ(keyless[i]->readToEnd().bytes, "") << i;
    }
    EXPECT_EQ(waiting, 255);
    clock.advance(kDeadline);
    RawConnection later(instance.port());
    ASSERT_TRUE(later.send(kListRequest));
    EXPECT_TRUE(later.readToEnd().bytes.starts_with("HTTP/1.1 200 OK\r\n"));
    for (int i = kKeylessHeads - 200; i < kKeylessHeads; ++i) {
      EXPECT_TRUE(keyless[i]->readToEnd().bytes.starts_with("HTTP/1.1 408 Request Timeout\r\n"));
    }
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &inherited), 0);
}

// Wrong keys are answered at once up to a burst, then one per turn of the
// rate; the right key never waits for its turn.
TEST(InstanceSlowClients, AnswersWrongKeysAtTheirRateAndTheRightKeyAtOnce) {
  ManualClock clock;
  RunningInstance instance(std::size_t{1} << 20, std::chrono::seconds(10), kDefaultMaxHeldBodyBytes,
                           clock.reader());
  const std::string guess =
      std::string("GET ") + kFunctions + " HTTP/1.1\r\nHost: x\r\napiKey: guess\r\n\r\n";
  constexpr int kGuesses = 15;  // the burst of 10, then 5 that wait 10 ms apart
  std::vector<std::unique_ptr<RawConnection>> guesses;
  for (int i = 0; i < kGuesses; ++i) {
    guesses.push_back(std::make_unique<RawConnection>(instance.port()));
    ASSERT_TRUE(guesses.back()->send(guess));
  }
  RawConnection keyed(instance.port());
  ASSERT_TRUE(keyed.send(kListRequest));
  EXPECT_TRUE(keyed.readToEnd().bytes.starts_with("HTTP/1.1 200 OK\r\n"));

  // Which guesses take the burst depends on the order the loop reads them in.
  const auto answeredGuesses = [&] {
    int answered = 0;
    for (const auto& connection : guesses) answered += connection->answered() ? 1 : 0;
    return answered;
  };
  EXPECT_EQ(answeredGuesses(), 10);
  for (int turn = 1; turn <= kGuesses - 10; ++turn) {
    clock.advance(milliseconds(10));
    RawConnection again(instance.port());  // the loop reads the clock when it wakes
    ASSERT_TRUE(again.send(kListRequest));
    ASSERT_TRUE(again.readToEnd().bytes.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(answeredGuesses(), 10 + turn);
  }
  for (const auto& connection : guesses) {
    EXPECT_TRUE(connection->readToEnd().bytes.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  }
}

// Answers whose clients do not read them hold their memory until written;
// beyond the bound, a new answer is replaced by a 503, and the room comes
// back as the answers in the way are written.
TEST(InstanceListener, ReplacesAnswersBeyondTheHeldBoundWith503) {
  ManualClock clock;
  Listener listener(
      ListenerSettings{.headerTimeout = kHeadDeadline,
                       .maxBodyBytes = 1024,
                       .maxHeldAnswerBytes = largeAnswer().size() + 1024},
      [](const ApiRequest& request) {
        return textResponse(request.head.target == "/large" ? largePayload() : "ok");
      },
      [](const Refusal& refusal, milliseconds) {
        return ApiResponse{refusal.status, refusal.reason, {}, "text/plain"};
      },
      {}, clock.reader());
  const auto port = listener.bind("127.0.0.1", 0);
  ASSERT_TRUE(port.has_value()) << port.error().message;
  std::thread serving([&] { listener.run(); });

  RawConnection unread(*port);
  ASSERT_TRUE(unread.send(kLargeRequest));
  ASSERT_FALSE(unread.readSome().empty());  // being written, and then left unread
  RawConnection second(*port);
  ASSERT_TRUE(second.send(kLargeRequest));
  EXPECT_TRUE(second.readToEnd().bytes.starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
  RawConnection small(*port);
  ASSERT_TRUE(small.send(kSmallRequest));
  EXPECT_EQ(small.readToEnd().bytes, kSmallAnswer);

  unread.readToEnd();
  RawConnection third(*port);
  ASSERT_TRUE(third.send(kLargeRequest));
  EXPECT_EQ(third.readToEnd().bytes.size(), largeAnswer().size());
  listener.stop();
  serving.join();
}

// A bundle download may be tens of MiB: the loop writes it in as many pieces
// as the client's pace needs, and all of it in order.
TEST(InstanceListener, WritesALargeAnswerFullyToAClientThatReadsInSmallSteps) {
  std::string payload(std::size_t{32} << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i % 251);
  const std::string answer =
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(payload.size()) +
      "\r\nContent-Type: application/octet-stream\r\n\r\n" + payload;
  Listener listener(
      ListenerSettings{std::chrono::seconds(10), 1024},
      [&](const ApiRequest&) {
        return ApiResponse{200, payload, {}, "application/octet-stream"};
      },
      [](const Refusal&, std::chrono::milliseconds) { return ApiResponse{}; });
  const auto port = listener.bind("127.0.0.1", 0);
  ASSERT_TRUE(port.has_value()) << port.error().message;
  std::thread serving([&] { listener.run(); });

  RawConnection client(*port);
  ASSERT_TRUE(client.send("GET /bundle HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string received;
  for (std::string piece = client.readSome(); !piece.empty(); piece = client.readSome()) {
    received += piece;
    if (received.size() % (std::size_t{1} << 20) < piece.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  listener.stop();
  serving.join();
  EXPECT_EQ(received.size(), answer.size());
  EXPECT_TRUE(received == answer);
}

// A body of `size` bytes made as it is read, failing after `failAfter`.
class PatternSource final : public BodySource {
 public:
  explicit PatternSource(std::uint64_t size, std::uint64_t failAfter = UINT64_MAX)
      : size_(size), failAfter_(failAfter) {}
  static char at(std::uint64_t offset) { return static_cast<char>(offset % 251); }
  std::uint64_t size() const override { return size_; }
  platform::Result<std::size_t> read(std::span<char> into) override {
    if (offset_ >= failAfter_) return platform::fail("the store went away");
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset_));
    for (std::size_t i = 0; i < count; ++i) into[i] = at(offset_ + i);
    offset_ += count;
    return count;
  }

 private:
  std::uint64_t size_;
  std::uint64_t failAfter_;
  std::uint64_t offset_ = 0;
};

// Answers from a source hold a piece at a time toward the held bound, not
// their length: three unread 32 MiB answers fit a bound of a few hundred
// KiB (a fourth does not), and each then arrives whole. A source that fails
// leaves its answer short; HEAD gets the source's length. And a slow reader
// of one is cut off only by the pace of the whole answer.
TEST(InstanceListener, HoldsAnAnswerFromASourceAPieceAtATime) {
  ManualClock clock;
  const auto size = largePayload().size();
  Listener listener(
      ListenerSettings{.headerTimeout = kHeadDeadline,
                       .maxBodyBytes = 1024,
                       .maxHeldAnswerBytes = 3 * ((std::size_t{64} << 10) + 1024),
                       .minBytesPerSecond = kMinRate},
      [size](const ApiRequest& request) {
        ApiResponse response;
        response.contentType = "application/octet-stream";
        response.source = std::make_unique<PatternSource>(
            size, request.head.target == "/failing" ? std::uint64_t{1} << 20 : UINT64_MAX);
        return response;
      },
      [](const Refusal& refusal, milliseconds) {
        return ApiResponse{refusal.status, refusal.reason, {}, "text/plain"};
      },
      {}, clock.reader());
  const auto port = listener.bind("127.0.0.1", 0);
  ASSERT_TRUE(port.has_value()) << port.error().message;
  std::thread serving([&] { listener.run(); });

  const std::string head =
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(size) +
      "\r\nContent-Type: application/octet-stream\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> unread;
  std::vector<std::size_t> firstRead;
  for (int i = 0; i < 3; ++i) {
    unread.push_back(std::make_unique<RawConnection>(*port));
    ASSERT_TRUE(unread.back()->send(kLargeRequest));
    firstRead.push_back(unread.back()->readSome().size());  // under way, then left unread
    ASSERT_GT(firstRead.back(), 0u);
  }
  RawConnection fourth(*port);
  ASSERT_TRUE(fourth.send(kLargeRequest));
  EXPECT_TRUE(fourth.readToEnd().bytes.starts_with("HTTP/1.1 503 Service Unavailable\r\n"));

  for (std::size_t i = 0; i < unread.size(); ++i) {
    EXPECT_EQ(firstRead[i] + unread[i]->readToEnd().bytes.size(), head.size() + size);
  }
  unread.clear();
  RawConnection whole(*port);
  ASSERT_TRUE(whole.send(kLargeRequest));
  const auto received = whole.readToEnd();
  EXPECT_TRUE(received.closed);
  ASSERT_EQ(received.bytes.size(), head.size() + size);
  EXPECT_EQ(received.bytes.substr(0, head.size()), head);
  bool same = true;
  for (std::size_t i = 0; i < size && same; ++i) {
    same = received.bytes[head.size() + i] == PatternSource::at(i);
  }
  EXPECT_TRUE(same) << "the body differs from its source";

  RawConnection failing(*port);
  ASSERT_TRUE(failing.send("GET /failing HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto cut = failing.readToEnd();
  EXPECT_TRUE(cut.closed);
  EXPECT_EQ(cut.bytes.size(), head.size() + (std::size_t{1} << 20));

  // The time an answer may take grows with all of it written so far, not
  // with the piece on its way: 1 MiB at 10 bytes a second buys a day.
  RawConnection slow(*port);
  ASSERT_TRUE(slow.send(kLargeRequest));
  std::size_t taken = 0;
  while (taken < (std::size_t{1} << 20)) {
    const auto piece = slow.readSome().size();
    ASSERT_GT(piece, 0u);
    taken += piece;
  }
  clock.advance(kHeadDeadline + std::chrono::hours(3));
  RawConnection headOnly(*port);  // its exchange also has the loop look at the clock
  ASSERT_TRUE(headOnly.send("HEAD /large HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(headOnly.readToEnd().bytes, head);
  EXPECT_EQ(taken + slow.readToEnd().bytes.size(), head.size() + size);
  listener.stop();
  serving.join();
}

}  // namespace
}  // namespace zolvi::instance
