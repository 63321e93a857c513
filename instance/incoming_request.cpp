#include "instance/incoming_request.hpp"

#include <algorithm>
#include <utility>

namespace zolvi::instance {

IncomingRequest::Progress IncomingRequest::take(std::string_view bytes) {
  if (progress_ != Progress::kNeedMore || bytes.empty()) return progress_;
  return head_ ? takeBody(bytes) : takeHead(bytes);
}

bool IncomingRequest::takeContinue() { return std::exchange(continuePending_, false); }

Refusal IncomingRequest::lateRefusal() const {
  return Refusal{408, "the request did not arrive in time", head_ ? head_->method : "",
                 head_ ? head_->target : ""};
}

IncomingRequest::Progress IncomingRequest::takeHead(std::string_view bytes) {
  // The blank line may straddle two pieces; only the new part and the three
  // bytes before it are searched, so a head sent byte by byte costs no more.
  const std::size_t searchFrom = request_.size() < 3 ? 0 : request_.size() - 3;
  request_.append(bytes);
  const auto length = headLength(std::string_view(request_).substr(searchFrom));
  // The head so far, or the whole head once its end is known.
  const std::size_t end = length ? searchFrom + *length : request_.size();
  if (end > kMaxHeadBytes) return refuse(Refusal{431, "the request head is too large", "", ""});
  if (!length) return progress_;
  auto head = parseRequestHead(std::string_view(request_).substr(0, end));
  if (!head) return refuse(head.error());
  const std::string rest = request_.substr(end);
  head_ = std::move(*head);
  request_ = head_->forwarded;
  return startBody(rest);
}

IncomingRequest::Progress IncomingRequest::startBody(std::string_view rest) {
  const bool declaredTooLarge =
      head_->framing == BodyFraming::kLength && head_->contentLength > maxBodyBytes_;
  const bool bodyFollows =
      (head_->framing == BodyFraming::kLength && head_->contentLength > 0 && !declaredTooLarge) ||
      head_->framing == BodyFraming::kChunked;
  if (!bodyFollows) {
    progress_ = Progress::kComplete;
    return progress_;
  }
  continuePending_ = head_->expectsContinue;
  return rest.empty() ? progress_ : takeBody(rest);
}

IncomingRequest::Progress IncomingRequest::takeBody(std::string_view bytes) {
  if (head_->framing == BodyFraming::kLength) {
    const auto wanted = head_->contentLength - bodyBytes_;
    const auto used = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size()));
    request_.append(bytes.substr(0, used));
    bodyBytes_ += used;
    if (bodyBytes_ == head_->contentLength) progress_ = Progress::kComplete;
    return progress_;
  }
  const auto used = chunks_.scan(bytes);
  request_.append(bytes.substr(0, used));
  bodyBytes_ += used;
  if (chunks_.state() == ChunkedBodyScanner::State::kMalformed) {
    return refuse(Refusal{400, "malformed chunked body", head_->method, head_->target});
  }
  // A body above the limit ends with its first byte beyond it, which tells
  // the handlers that it is too large.
  if (chunks_.state() == ChunkedBodyScanner::State::kComplete ||
      chunks_.state() == ChunkedBodyScanner::State::kTooLarge) {
    progress_ = Progress::kComplete;
  }
  return progress_;
}

IncomingRequest::Progress IncomingRequest::refuse(Refusal refusal) {
  refusal_ = std::move(refusal);
  request_.clear();
  continuePending_ = false;
  progress_ = Progress::kRefused;
  return progress_;
}

}  // namespace zolvi::instance
