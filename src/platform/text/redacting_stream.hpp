#pragma once

// Puts a Redactor in front of an output stream, so that everything a command
// prints from then on has its secrets hidden, whichever line prints it.

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/text/redact.hpp"

namespace platform::text {

// A stream buffer that masks the text on its way to `target`. The last bytes
// written are held back until more arrive or the stream is flushed, so a
// secret written in two pieces is still found whole.
class RedactingBuffer : public std::streambuf {
 public:
  RedactingBuffer(std::streambuf& target, Redactor redact);
  RedactingBuffer(const RedactingBuffer&) = delete;
  RedactingBuffer& operator=(const RedactingBuffer&) = delete;
  ~RedactingBuffer() override;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  // Passes on what can no longer be the start of a secret; everything with
  // `all`. False when the target took less than it was given.
  bool pass(bool all);

  std::streambuf& target_;
  Redactor redact_;
  std::string pending_;
  std::string shown_;
};

// While it lives, `stream` writes through a RedactingBuffer; its own buffer
// comes back, with every held byte passed on, when it ends.
class RedactedStream {
 public:
  RedactedStream(std::ostream& stream, Redactor redact);
  RedactedStream(RedactedStream&&) noexcept = default;
  RedactedStream& operator=(RedactedStream&&) = delete;
  ~RedactedStream();

 private:
  std::ostream* stream_;
  std::streambuf* original_;
  std::unique_ptr<RedactingBuffer> buffer_;
};

}  // namespace platform::text
