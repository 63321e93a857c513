#pragma once

// One request as it arrives on a connection, in whatever pieces: the head is
// collected up to its blank line and checked, then the body is taken as its
// framing says. A chunked body is kept as the data of its chunks, but its
// framing counts toward the size limit as much as the data. A connection
// carries a single request, so bytes after its end are not kept.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "instance/http/chunked_body.hpp"
#include "instance/http/exchange.hpp"
#include "instance/http/request_buffer.hpp"
#include "instance/http/request_head.hpp"

namespace zolvi::instance {

class IncomingRequest {
 public:
  enum class Progress { kNeedMore, kComplete, kRefused };
  // Judges a request by its head, before any of its body is read: a refusal
  // answers it at once.
  using Screen = std::function<std::optional<Refusal>(const RequestHead&)>;

  // A body of more than `maxBodyBytes` as sent (chunk framing included) is
  // refused with 413 as soon as that is known.
  explicit IncomingRequest(std::size_t maxBodyBytes, Screen screen = {})
      : maxBodyBytes_(maxBodyBytes), screen_(std::move(screen)) {}

  Progress take(std::string_view bytes);
  Progress progress() const { return progress_; }

  bool receivedAnything() const { return head_.has_value() || !headText_.empty(); }
  bool headComplete() const { return head_.has_value(); }
  // Once the head is complete.
  const RequestHead& head() const { return *head_; }
  std::uint64_t bodyBytes() const { return bodyBytes_; }  // as received, framing included
  // The memory set aside for the body: a declared length counts in full
  // from the head on.
  std::uint64_t heldBytes() const;

  // True once, when the client waits for "100 Continue" before it sends the body.
  bool takeContinue();

  // Gives the request up: nothing more is read and its body is dropped.
  void refuse(Refusal refusal);
  // With Progress::kRefused.
  const Refusal& refusal() const { return *refusal_; }
  // A refusal of this request with its method and target as far as known.
  Refusal refusalWith(int status, std::string reason) const;
  // The answer for a request that did not arrive in time.
  Refusal lateRefusal() const { return refusalWith(408, "the request did not arrive in time"); }

  // With Progress::kComplete: the head and the body kept.
  ApiRequest release();

 private:
  Progress takeHead(std::string_view bytes);
  Progress startBody(std::string_view rest);
  Progress takeBody(std::string_view bytes);
  Progress takeChunks(std::string_view bytes);
  Progress refuseTooLarge();

  std::size_t maxBodyBytes_;
  Screen screen_;
  Progress progress_ = Progress::kNeedMore;
  std::string headText_;  // the head as it arrives
  std::optional<RequestHead> head_;
  std::optional<Refusal> refusal_;
  ChunkedBodyScanner chunks_;
  RequestBuffer body_;
  std::uint64_t bodyBytes_ = 0;
  bool continuePending_ = false;
};

}  // namespace zolvi::instance
