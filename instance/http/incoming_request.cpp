/*
 * Builds one request out of the byte pieces a connection delivers and tracks whether it needs
 * more, is complete or is refused. Bytes go to the head until its end is found, then whatever came
 * along with it starts the body, which is taken by declared length or through the chunk scanner. A
 * refusal can come at each of these steps; it drops the body and ends the intake. The caller feeds
 * take, acts on the progress returned, and calls release only once the request is complete.
 */
#include "instance/http/incoming_request.hpp"

#include <algorithm>
#include <utility>

namespace zolvi::instance {

IncomingRequest::Progress IncomingRequest::take(std::string_view bytes) {
  // Complete and refused are final: later bytes are ignored and the same progress is returned.
  if (progress_ != Progress::kNeedMore || bytes.empty()) return progress_;
  return head_ ? takeBody(bytes) : takeHead(bytes);
}

bool IncomingRequest::takeContinue() { return std::exchange(continuePending_, false); }

std::uint64_t IncomingRequest::heldBytes() const {
  if (progress_ == Progress::kRefused) return 0;
  // The declared length counts before the bytes arrive, so the listener can turn a request away at
  // its head when the budget for bodies is used up.
  if (head_ && head_->framing == BodyFraming::kLength) return head_->contentLength;
  return body_.capacity();
}

Refusal IncomingRequest::refusalWith(int status, std::string reason) const {
  return Refusal{status, std::move(reason), head_ ? head_->method : "", head_ ? head_->target : ""};
}

void IncomingRequest::refuse(Refusal refusal) {
  refusal_ = std::move(refusal);
  headText_ = std::string();
  body_ = RequestBuffer();
  continuePending_ = false;
  progress_ = Progress::kRefused;
}

ApiRequest IncomingRequest::release() {
  // Moves the head out, so a caller copies what it still needs beforehand, as the listener does
  // with method and target.
  return ApiRequest{std::move(*head_), std::exchange(body_, RequestBuffer())};
}

IncomingRequest::Progress IncomingRequest::takeHead(std::string_view bytes) {
  // The blank line may straddle two pieces; only the new part and the three
  // bytes before it are searched, so a head sent byte by byte costs no more.
  const std::size_t searchFrom = headText_.size() < 3 ? 0 : headText_.size() - 3;
  headText_.append(bytes);
  // The length found counts from searchFrom: with 100 bytes held the search starts at 97, and a
  // result of 4 puts the end at 101.
  const auto length = headLength(std::string_view(headText_).substr(searchFrom));
  // The head so far, or the whole head once its end is known.
  const std::size_t end = length ? searchFrom + *length : headText_.size();
  // Body bytes that came in the same piece lie beyond `end` and do not count. A head without an
  // end is refused here too, which bounds what is collected.
  if (end > kMaxHeadBytes) {
    refuse(Refusal{431, "the request head is too large", "", ""});
    return progress_;
  }
  if (!length) return progress_;
  auto head = parseRequestHead(std::string_view(headText_).substr(0, end));
  if (!head) {
    refuse(head.error());
    return progress_;
  }
  // A copy, since headText_ is emptied before these bytes are used.
  const std::string rest = headText_.substr(end);
  headText_ = std::string();
  // Set before the screen runs, so that a screened request still counts as having its head.
  head_ = std::move(*head);
  if (screen_) {
    if (auto refusal = screen_(*head_)) {
      refuse(std::move(*refusal));
      return progress_;
    }
  }
  return startBody(rest);
}

IncomingRequest::Progress IncomingRequest::startBody(std::string_view rest) {
  if (head_->framing == BodyFraming::kLength && head_->contentLength > maxBodyBytes_) {
    return refuseTooLarge();
  }
  const bool bodyFollows = (head_->framing == BodyFraming::kLength && head_->contentLength > 0) ||
                           head_->framing == BodyFraming::kChunked;
  if (!bodyFollows) {
    progress_ = Progress::kComplete;
    return progress_;
  }
  if (head_->framing == BodyFraming::kLength) body_.expect(head_->contentLength);
  // Set only when a body follows; a request without one completes above and asks for no "100
  // Continue".
  continuePending_ = head_->expectsContinue;
  return rest.empty() ? progress_ : takeBody(rest);
}

IncomingRequest::Progress IncomingRequest::takeBody(std::string_view bytes) {
  if (head_->framing == BodyFraming::kChunked) return takeChunks(bytes);
  const auto wanted = head_->contentLength - bodyBytes_;
  // Bytes past the declared length are left out.
  const auto used = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size()));
  if (!body_.append(bytes.substr(0, used))) {
    refuse(refusalWith(503, "the instance is out of memory"));
    return progress_;
  }
  bodyBytes_ += used;
  if (bodyBytes_ == head_->contentLength) progress_ = Progress::kComplete;
  return progress_;
}

IncomingRequest::Progress IncomingRequest::takeChunks(std::string_view bytes) {
  // Framing and data alike, and never more than one byte beyond the limit.
  const std::uint64_t room = maxBodyBytes_ - std::min<std::uint64_t>(bodyBytes_, maxBodyBytes_);
  // With a limit of 10 and 8 bytes taken, a piece of 5 is cut to 3; that makes 11, enough to prove
  // the body too large.
  const auto offered = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room + 1));
  bool stored = true;
  const auto used = chunks_.scan(bytes.substr(0, offered), [&](std::string_view data) {
    // After one failed append the rest of the data is skipped, as storing it would leave a gap in
    // the body.
    stored = stored && body_.append(data);
  });
  bodyBytes_ += used;
  if (!stored) {
    refuse(refusalWith(503, "the instance is out of memory"));
    return progress_;
  }
  if (chunks_.state() == ChunkedBodyScanner::State::kMalformed) {
    refuse(refusalWith(400, "malformed chunked body"));
    return progress_;
  }
  // Checked before completion, so a body whose final byte passes the limit is still refused.
  if (bodyBytes_ > maxBodyBytes_) return refuseTooLarge();
  if (chunks_.state() == ChunkedBodyScanner::State::kComplete) progress_ = Progress::kComplete;
  return progress_;
}

IncomingRequest::Progress IncomingRequest::refuseTooLarge() {
  refuse(refusalWith(
      413, "the request body is larger than " + std::to_string(maxBodyBytes_) + " bytes"));
  return progress_;
}

}  // namespace zolvi::instance
