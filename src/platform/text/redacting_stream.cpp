#include "platform/text/redacting_stream.hpp"

#include <string_view>
#include <utility>

namespace platform::text {
namespace {

constexpr std::size_t kSliceBytes = std::size_t{64} * 1024;

}  // namespace

RedactingBuffer::RedactingBuffer(std::streambuf& target, Redactor redact)
    : target_(target), redact_(std::move(redact)) {}

RedactingBuffer::~RedactingBuffer() { pass(true); }

RedactingBuffer::int_type RedactingBuffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  pending_ += traits_type::to_char_type(ch);
  return pass(false) ? ch : traits_type::eof();
}

std::streamsize RedactingBuffer::xsputn(const char* text, std::streamsize count) {
  // A long text goes on in slices, so a large body is never held twice more.
  const std::string_view rest(text, static_cast<std::size_t>(count));
  for (std::size_t at = 0; at < rest.size(); at += kSliceBytes) {
    pending_.append(rest.substr(at, kSliceBytes));
    if (!pass(false)) return static_cast<std::streamsize>(at);
  }
  return count;
}

int RedactingBuffer::sync() {
  if (!pass(true)) return -1;
  return target_.pubsync();
}

bool RedactingBuffer::pass(bool all) {
  // A secret that starts before `end` lies wholly within what is pending.
  const std::size_t held = redact_.empty() ? 0 : redact_.longestForm() - 1;
  const std::size_t end =
      all ? pending_.size() : (pending_.size() > held ? pending_.size() - held : 0);
  if (end == 0) return true;
  const std::size_t consumed = redact_.maskInto(pending_, end, shown_);
  pending_.erase(0, consumed);
  const auto size = static_cast<std::streamsize>(shown_.size());
  const bool complete = target_.sputn(shown_.data(), size) == size;
  shown_.clear();
  return complete;
}

RedactedStream::RedactedStream(std::ostream& stream, Redactor redact)
    : stream_(&stream),
      original_(stream.rdbuf()),
      buffer_(std::make_unique<RedactingBuffer>(*original_, std::move(redact))) {
  stream.rdbuf(buffer_.get());
}

RedactedStream::~RedactedStream() {
  if (!buffer_) return;  // moved from
  stream_->flush();
  // Putting a buffer in clears the stream's state: a failed write must stay seen.
  const std::ios_base::iostate state = stream_->rdstate();
  stream_->rdbuf(original_);
  stream_->setstate(state);
}

}  // namespace platform::text
