#include "instance/http/listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "instance/http/incoming_request.hpp"
#include "instance/http/worker_pool.hpp"

namespace zolvi::instance {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Workers only compute answers, so a few keep both cores busy.
constexpr std::size_t kWorkers = 8;
// Beyond this many open connections, new ones wait in the kernel's queue.
constexpr std::size_t kMaxConnections = 1024;
constexpr std::size_t kReadBytes = std::size_t{64} * 1024;
// A body that comes from a source is held this much at a time per connection.
constexpr std::size_t kAnswerPieceBytes = std::size_t{64} * 1024;
// An accept that failed for want of descriptors is tried again after this.
constexpr milliseconds kAcceptPause{100};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The time a transfer of `bytes` may take: the grace period, then the
// minimum rate.
Clock::duration allowance(const ListenerSettings& settings, std::uint64_t bytes) {
  const std::chrono::duration<double> atMinimumRate(
      static_cast<double>(bytes) /
      static_cast<double>(std::max<std::size_t>(settings.minBytesPerSecond, 1)));
  return settings.headerTimeout + std::chrono::duration_cast<Clock::duration>(atMinimumRate);
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// One connection's part of the bytes held for bodies (or answers) across all
// connections, given back when the connection goes.
class HeldShare {
 public:
  explicit HeldShare(std::uint64_t& total) : total_(total) {}
  HeldShare(const HeldShare&) = delete;
  HeldShare& operator=(const HeldShare&) = delete;
  ~HeldShare() { release(); }

  // False, holding nothing, when `held` would take the total beyond `budget`.
  bool resize(std::uint64_t held, std::uint64_t budget) {
    release();
    if (held > budget - std::min(total_, budget)) return false;
    total_ += held;
    held_ = held;
    return true;
  }

  void release() {
    total_ -= held_;
    held_ = 0;
  }

 private:
  std::uint64_t& total_;
  std::uint64_t held_ = 0;
};

// When answers to wrong keys may go: at a steady rate after a burst, as a
// cell rate is policed, whatever the number of connections guessing.
class WrongKeyPace {
 public:
  WrongKeyPace(const ListenerSettings& settings, Clock::time_point now)
      : interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
                  std::max<std::size_t>(settings.wrongKeysPerSecond, 1)),
        tolerance_(interval_ * (std::max<std::size_t>(settings.wrongKeyBurst, 1) - 1)),
        longestWait_(settings.longestWrongKeyWait),
        due_(now) {}

  // The time the next answer may go, or nullopt when that is beyond the
  // longest wait (it takes no turn then).
  std::optional<Clock::time_point> turn(Clock::time_point now) {
    const auto base = std::max(due_, now);
    const auto at = base - tolerance_ > now ? base - tolerance_ : now;
    if (at - now > longestWait_) return std::nullopt;
    due_ = base + interval_;
    return at;
  }

 private:
  Clock::duration interval_;
  Clock::duration tolerance_;
  Clock::duration longestWait_;
  Clock::time_point due_;  // when the rate alone would let the next one go
};

}  // namespace

class ConnectionLoop {
 public:
  explicit ConnectionLoop(Listener& listener)
      : listener_(listener),
        now_(listener.clock_()),
        wrongKeys_(listener.settings_, now_),
        pool_(kWorkers, [&listener] { listener.wake(); }) {}

  bool run();

 private:
  // kHeld: a refusal waiting for its turn to be written.
  enum class Phase { kReading, kAnswering, kHeld, kWriting, kDraining };
  struct Connection {
    Connection(int fd, std::uint32_t peer, IncomingRequest request, std::uint64_t& heldTotal,
               std::uint64_t& answerTotal, Clock::time_point now)
        : socket(fd),
          address(peer),
          incoming(std::move(request)),
          share(heldTotal),
          answerShare(answerTotal),
          started(now),
          since(now) {}

    platform::UniqueFd socket;
    std::uint32_t address;  // the client's IPv4 address
    bool keyed = false;     // its head is in and was not refused
    IncomingRequest incoming;
    HeldShare share;        // from the head until the answer is computed
    HeldShare answerShare;  // from the answer until it is written
    Phase phase = Phase::kReading;
    Clock::time_point started;  // accepted
    Clock::time_point since;    // the start of the head, body, answer or drain
    std::string output;         // bytes still to write from `written` on
    std::size_t written = 0;
    std::unique_ptr<BodySource> rest;  // the answer's body still to come
    std::uint64_t answerSent = 0;      // bytes of the answer written so far
    std::size_t drained = 0;           // bytes read and dropped after the answer
    std::string held;                  // with Phase::kHeld, the answer
    std::string method;                // of the request being answered, for a late refusal
    std::string target;
    Clock::time_point heldUntil;
  };

  void beginStop();
  bool finished() const;
  void watch();
  int pollTimeout() const;
  Clock::time_point deadline(const Connection& connection) const;
  void drainWake();
  void acceptAll();
  void makeRoomForKeyless(std::uint32_t address);
  void collectAnswers();
  void serviceReady();
  void service(std::uint64_t id, short events);
  void read(std::uint64_t id, Connection& connection);
  void refuse(std::uint64_t id, Connection& connection);
  void drain(std::uint64_t id, Connection& connection);
  static bool flush(Connection& connection);
  void startWriting(std::uint64_t id, Connection& connection, AnswerBytes answer);
  void writeNextPiece(std::uint64_t id, Connection& connection);
  void finishWriting(Connection& connection);
  void expire();

  Listener& listener_;
  // Declared before the connections that hold a share of them.
  std::uint64_t heldBodyBytes_ = 0;
  std::uint64_t heldAnswerBytes_ = 0;
  std::unordered_map<std::uint64_t, Connection> connections_;
  std::uint64_t nextId_ = 0;
  std::vector<pollfd> watched_;
  std::vector<std::uint64_t> watchedIds_;  // the connections of watched_'s last entries
  bool listening_ = false;                 // watched_[1] is the listening socket
  std::vector<char> buffer_ = std::vector<char>(kReadBytes);
  Clock::time_point now_;
  Clock::time_point acceptPausedUntil_;
  WrongKeyPace wrongKeys_;
  bool stopping_ = false;
  Clock::time_point stopDeadline_;
  WorkerPool pool_;  // last: its threads stop before the rest goes
};

bool ConnectionLoop::run() {
  for (;;) {
    if (listener_.stopRequested_ && !stopping_) beginStop();
    if (finished()) return true;
    watch();
    const int ready = ::poll(watched_.data(), watched_.size(), pollTimeout());
    if (ready < 0 && errno != EINTR) return false;
    now_ = listener_.clock_();
    if (ready > 0) serviceReady();
    collectAnswers();
    expire();
  }
}

// The wake pipe, the listening socket and the connections, as poll marked them.
void ConnectionLoop::serviceReady() {
  if (watched_[0].revents != 0) drainWake();
  if (listening_ && watched_[1].revents != 0) acceptAll();
  const std::size_t first = listening_ ? 2 : 1;
  for (std::size_t i = first; i < watched_.size(); ++i) {
    if (watched_[i].revents != 0) service(watchedIds_[i - first], watched_[i].revents);
  }
}

// Nothing new is accepted or read; answers on their way get the stop grace.
void ConnectionLoop::beginStop() {
  stopping_ = true;
  stopDeadline_ = now_ + listener_.settings_.stopGrace;
  listener_.listening_.reset();
  for (const auto id : pool_.dropQueued()) connections_.erase(id);
  std::erase_if(connections_, [](const auto& entry) {
    const Phase phase = entry.second.phase;
    return phase == Phase::kReading || phase == Phase::kHeld || phase == Phase::kDraining;
  });
}

bool ConnectionLoop::finished() const {
  return stopping_ && (connections_.empty() || now_ >= stopDeadline_);
}

void ConnectionLoop::watch() {
  watched_.clear();
  watchedIds_.clear();
  watched_.push_back(pollfd{listener_.wakeReader_.get(), POLLIN, 0});
  listening_ = !stopping_ && connections_.size() < kMaxConnections && now_ >= acceptPausedUntil_;
  if (listening_) watched_.push_back(pollfd{listener_.listening_.get(), POLLIN, 0});
  for (const auto& [id, connection] : connections_) {
    short events = connection.output.empty() && !connection.rest ? 0 : POLLOUT;
    if (connection.phase == Phase::kReading || connection.phase == Phase::kDraining) {
      events |= POLLIN;
    }
    watched_.push_back(pollfd{connection.socket.get(), events, 0});
    watchedIds_.push_back(id);
  }
}

int ConnectionLoop::pollTimeout() const {
  auto nearest = Clock::time_point::max();
  for (const auto& [id, connection] : connections_) {
    nearest = std::min(nearest, deadline(connection));
  }
  if (!stopping_ && acceptPausedUntil_ > now_) nearest = std::min(nearest, acceptPausedUntil_);
  if (stopping_) nearest = std::min(nearest, stopDeadline_);
  if (nearest == Clock::time_point::max()) return -1;
  const auto wait = std::chrono::ceil<milliseconds>(nearest - now_).count();
  return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60000));
}

Clock::time_point ConnectionLoop::deadline(const Connection& connection) const {
  const auto& settings = listener_.settings_;
  switch (connection.phase) {
    case Phase::kReading:
      if (!connection.incoming.headComplete()) return connection.since + settings.headerTimeout;
      return connection.since + allowance(settings, connection.incoming.bodyBytes());
    case Phase::kAnswering:
      return Clock::time_point::max();
    case Phase::kHeld:
      return connection.heldUntil;
    case Phase::kWriting:
      return connection.since + allowance(settings, connection.answerSent);
    case Phase::kDraining:
      return connection.since + listener_.settings_.drainTimeout;
  }
  return Clock::time_point::max();
}

void ConnectionLoop::drainWake() {
  char bytes[64];
  while (::read(listener_.wakeReader_.get(), bytes, sizeof bytes) > 0) {
  }
}

void ConnectionLoop::acceptAll() {
  while (connections_.size() < kMaxConnections) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listener_.listening_.get(), reinterpret_cast<sockaddr*>(&peer),
                             &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      makeRoomForKeyless(peer.sin_addr.s_addr);
      // Stamped now, not at the poll's return: a burst of connections is
      // accepted over several milliseconds, and the later ones must not lose
      // that time from their deadline.
      connections_.try_emplace(nextId_++, fd, peer.sin_addr.s_addr,
                               IncomingRequest(listener_.settings_.maxBodyBytes, listener_.screen_),
                               heldBodyBytes_, heldAnswerBytes_, listener_.clock_());
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Out of descriptors or memory: the pending connections wait a little
    // rather than the loop spinning on them.
    if (!wouldBlock(errno)) acceptPausedUntil_ = now_ + kAcceptPause;
    return;
  }
}

// A new connection shows no key yet. Where the keyless share, or its client's
// part of it, is full, the oldest keyless connection there is closed: a
// flood of heads that never end can only push out its own kind, and a client
// with the key always gets a slot.
void ConnectionLoop::makeRoomForKeyless(std::uint32_t address) {
  std::size_t keyless = 0;
  std::size_t fromAddress = 0;
  auto oldest = connections_.end();
  auto oldestFromAddress = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->second.keyed) continue;
    ++keyless;
    // Ids grow with every connection, so the smallest is the oldest.
    if (oldest == connections_.end() || it->first < oldest->first) oldest = it;
    if (it->second.address != address) continue;
    ++fromAddress;
    if (oldestFromAddress == connections_.end() || it->first < oldestFromAddress->first) {
      oldestFromAddress = it;
    }
  }
  const auto& settings = listener_.settings_;
  if (fromAddress >= std::max<std::size_t>(settings.maxKeylessPerAddress, 1)) {
    connections_.erase(oldestFromAddress);
  } else if (keyless >= std::max<std::size_t>(settings.maxKeyless, 1)) {
    connections_.erase(oldest);
  }
}

void ConnectionLoop::collectAnswers() {
  for (auto& [id, output] : pool_.takeFinished()) {
    const auto found = connections_.find(id);
    if (found != connections_.end()) startWriting(id, found->second, std::move(output));
  }
}

void ConnectionLoop::service(std::uint64_t id, short events) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  auto& connection = found->second;
  if ((events & (POLLERR | POLLNVAL)) != 0 || !flush(connection)) {
    connections_.erase(found);
    return;
  }
  switch (connection.phase) {
    case Phase::kReading:
      if ((events & (POLLIN | POLLHUP)) != 0) read(id, connection);
      return;
    case Phase::kAnswering:
    case Phase::kHeld:
      // The client hung up while its answer was computed or held.
      if ((events & POLLHUP) != 0) connections_.erase(found);
      return;
    case Phase::kWriting:
      if (connection.output.empty()) writeNextPiece(id, connection);
      return;
    case Phase::kDraining:
      if ((events & (POLLIN | POLLHUP)) != 0) drain(id, connection);
      return;
  }
}

void ConnectionLoop::read(std::uint64_t id, Connection& connection) {
  const auto got = ::recv(connection.socket.get(), buffer_.data(), buffer_.size(), 0);
  if (got < 0 && (wouldBlock(errno) || errno == EINTR)) return;
  if (got <= 0) {
    // The client left before its request was complete.
    connections_.erase(id);
    return;
  }
  const bool hadHead = connection.incoming.headComplete();
  const auto progress =
      connection.incoming.take(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
  if (!hadHead && connection.incoming.headComplete()) {
    connection.since = now_;
    connection.keyed = progress != IncomingRequest::Progress::kRefused;
  }
  if (progress != IncomingRequest::Progress::kRefused &&
      !connection.share.resize(connection.incoming.heldBytes(),
                               listener_.settings_.maxHeldBodyBytes)) {
    connection.incoming.refuse(connection.incoming.refusalWith(
        503, "the instance holds too many request bodies; try again later"));
  }
  if (connection.incoming.progress() == IncomingRequest::Progress::kRefused) {
    return refuse(id, connection);
  }
  if (connection.incoming.takeContinue()) connection.output.append(kContinue);
  if (progress == IncomingRequest::Progress::kComplete) {
    connection.phase = Phase::kAnswering;
    const auto& head = connection.incoming.head();
    connection.method = head.method;
    connection.target = head.target;
    pool_.submit(id, [this, request = connection.incoming.release()]() mutable {
      const bool withBody = request.head.method != "HEAD";
      return encodeAnswerBytes(listener_.answer_(std::move(request)), withBody);
    });
  }
  if (!flush(connection)) connections_.erase(id);
}

void ConnectionLoop::refuse(std::uint64_t id, Connection& connection) {
  const auto elapsed = std::chrono::duration_cast<milliseconds>(now_ - connection.started);
  const auto& refusal = connection.incoming.refusal();
  auto answer = encodeAnswer(listener_.refuse_(refusal, elapsed));
  if (refusal.status != 401) return startWriting(id, connection, {std::move(answer), nullptr});
  const auto turn = wrongKeys_.turn(now_);
  if (!turn) {
    connections_.erase(id);
    return;
  }
  if (*turn <= now_) return startWriting(id, connection, {std::move(answer), nullptr});
  connection.share.release();
  connection.phase = Phase::kHeld;
  connection.held = std::move(answer);
  connection.heldUntil = *turn;
}

// What a client sends after its answer is read and dropped, so that closing
// the connection does not reset it before the client has read the answer.
void ConnectionLoop::drain(std::uint64_t id, Connection& connection) {
  const auto got = ::recv(connection.socket.get(), buffer_.data(), buffer_.size(), 0);
  if (got < 0 && (wouldBlock(errno) || errno == EINTR)) return;
  if (got > 0) connection.drained += static_cast<std::size_t>(got);
  if (got <= 0 || connection.drained > listener_.settings_.drainBytes) connections_.erase(id);
}

// False when the connection failed.
bool ConnectionLoop::flush(Connection& connection) {
  while (connection.written < connection.output.size()) {
    const auto sent = ::send(connection.socket.get(), connection.output.data() + connection.written,
                             connection.output.size() - connection.written, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && wouldBlock(errno)) return true;
    if (sent < 0) return false;
    connection.written += static_cast<std::size_t>(sent);
    connection.answerSent += static_cast<std::uint64_t>(sent);
  }
  connection.output.clear();
  connection.written = 0;
  return true;
}

void ConnectionLoop::startWriting(std::uint64_t id, Connection& connection, AnswerBytes answer) {
  if (answer.ready.empty()) {
    connections_.erase(id);
    return;
  }
  connection.share.release();  // the request is gone by now
  // A body from a source is held a piece at a time, with what the source
  // keeps itself; the share is taken whole now, so that the answer once
  // begun never waits for room.
  std::uint64_t held = answer.ready.size();
  if (answer.rest) {
    held +=
        std::min<std::uint64_t>(answer.rest->size(), kAnswerPieceBytes) + answer.rest->heldBytes();
  }
  if (!connection.answerShare.resize(held, listener_.settings_.maxHeldAnswerBytes)) {
    // Too many answers wait for their readers; the refusal, short, is held anyway.
    answer = AnswerBytes();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(now_ - connection.started);
    answer.ready = encodeAnswer(listener_.refuse_(
        Refusal{503, "the instance holds too many answers for slow readers; try again later",
                connection.method, connection.target},
        elapsed));
  }
  if (connection.output.empty()) {
    connection.output = std::move(answer.ready);
  } else {
    connection.output.append(answer.ready);
  }
  connection.rest = std::move(answer.rest);
  connection.phase = Phase::kWriting;
  connection.since = now_;
  connection.answerSent = 0;
  if (!flush(connection)) {
    connections_.erase(id);
    return;
  }
  if (connection.output.empty() && !connection.rest) finishWriting(connection);
}

// One piece per turn of the loop, so that a fast reader of a large body does
// not keep the others waiting. A source that fails or ends early leaves the
// answer short of its length, which the client sees when the connection
// closes.
void ConnectionLoop::writeNextPiece(std::uint64_t id, Connection& connection) {
  if (!connection.rest) return finishWriting(connection);
  connection.output.resize(kAnswerPieceBytes);
  const auto got = connection.rest->read(connection.output);
  if (!got) {
    connections_.erase(id);
    return;
  }
  connection.output.resize(*got);
  if (*got == 0) {
    connection.rest.reset();
    return finishWriting(connection);
  }
  if (!flush(connection)) connections_.erase(id);
}

void ConnectionLoop::finishWriting(Connection& connection) {
  connection.rest.reset();
  connection.answerShare.release();
  ::shutdown(connection.socket.get(), SHUT_WR);
  connection.phase = Phase::kDraining;
  connection.since = now_;
}

void ConnectionLoop::expire() {
  std::vector<std::uint64_t> late;
  for (const auto& [id, connection] : connections_) {
    if (now_ >= deadline(connection)) late.push_back(id);
  }
  for (const auto id : late) {
    auto& connection = connections_.at(id);
    if (connection.phase == Phase::kHeld) {
      startWriting(id, connection, {std::exchange(connection.held, std::string()), nullptr});
      continue;
    }
    // A client that sent part of a request is told why it is cut off.
    if (connection.phase == Phase::kReading && connection.incoming.receivedAnything()) {
      connection.incoming.refuse(connection.incoming.lateRefusal());
      refuse(id, connection);
    } else {
      connections_.erase(id);
    }
  }
}

Listener::Listener(ListenerSettings settings, Answer answer, Refuse refuse,
                   IncomingRequest::Screen screen, Clock clock)
    : settings_(settings),
      answer_(std::move(answer)),
      refuse_(std::move(refuse)),
      screen_(std::move(screen)),
      clock_(std::move(clock)) {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeReader_.reset(ends[0]);
    wakeWriter_.reset(ends[1]);
  }
}

platform::Result<int> Listener::bind(const std::string& host, int port) {
  const auto failure = [&] {
    return platform::fail("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                          std::strerror(errno));
  };
  platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return failure();
  const int yes = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    errno = EINVAL;
    return failure();
  }
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), SOMAXCONN) != 0) {
    return failure();
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failure();
  }
  listening_ = std::move(socket);
  return ntohs(address.sin_port);
}

bool Listener::run() {
  if (stopRequested_) return true;
  if (listening_.get() < 0 || wakeReader_.get() < 0) return false;
  ConnectionLoop loop(*this);
  return loop.run();
}

void Listener::stop() {
  stopRequested_ = true;
  wake();
}

void Listener::wake() {
  const char byte = 0;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const auto written = ::write(wakeWriter_.get(), &byte, 1);
}

}  // namespace zolvi::instance
