#pragma once

// One request as it arrives on a connection, in whatever pieces: the head is
// collected up to its blank line and checked, then the body is taken as its
// framing says. A connection carries a single request, so bytes after its end
// are not kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instance/chunked_body.hpp"
#include "instance/request_head.hpp"

namespace zolvi::instance {

class IncomingRequest {
 public:
  enum class Progress { kNeedMore, kComplete, kRefused };

  // A body above `maxBodyBytes` is not read further: the request counts as
  // complete with what arrived, and the handlers refuse it with 413.
  explicit IncomingRequest(std::size_t maxBodyBytes)
      : maxBodyBytes_(maxBodyBytes), chunks_(maxBodyBytes) {}

  Progress take(std::string_view bytes);
  Progress progress() const { return progress_; }

  bool receivedAnything() const { return head_.has_value() || !request_.empty(); }
  bool headComplete() const { return head_.has_value(); }
  std::uint64_t bodyBytes() const { return bodyBytes_; }  // as received, framing included

  // True once, when the client waits for "100 Continue" before it sends the body.
  bool takeContinue();

  // With Progress::kRefused.
  const Refusal& refusal() const { return *refusal_; }
  // The answer for a request that did not arrive in time.
  Refusal lateRefusal() const;

  // With Progress::kComplete: the head as forwarded, then the body as received.
  std::string release() { return std::move(request_); }

 private:
  Progress takeHead(std::string_view bytes);
  Progress startBody(std::string_view rest);
  Progress takeBody(std::string_view bytes);
  Progress refuse(Refusal refusal);

  std::size_t maxBodyBytes_;
  Progress progress_ = Progress::kNeedMore;
  std::string request_;  // the head so far; once parsed, the forwarded head and the body
  std::optional<RequestHead> head_;
  std::optional<Refusal> refusal_;
  ChunkedBodyScanner chunks_;
  std::uint64_t bodyBytes_ = 0;
  bool continuePending_ = false;
};

}  // namespace zolvi::instance
