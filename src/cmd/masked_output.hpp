#pragma once

// The one mask of every command's output: while it lives, everything the
// command prints to either stream of its run passes through a Redactor that
// holds the run's keys, token and URLs, whichever line prints it.

#include "platform/cli/command.hpp"
#include "platform/text/redact.hpp"
#include "platform/text/redacting_stream.hpp"

namespace zolvi {

class MaskedOutput {
 public:
  MaskedOutput(platform::cli::Io& io, const platform::text::Redactor& redact)
      : out_(io.out, redact), err_(io.err, redact) {}

 private:
  platform::text::RedactedStream out_;
  platform::text::RedactedStream err_;
};

}  // namespace zolvi
