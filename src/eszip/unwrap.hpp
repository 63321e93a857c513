#pragma once

// Which of the forms a bundle comes in: an archive of the V2 family as it
// stands, or one compressed with brotli behind the four bytes "EZBR" (the
// upload form of the cloud's bundler).

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace eszip {

// The archive itself: `bundle` unchanged when it starts with one of the four
// magics, its brotli stream decoded (to at most `maxDecodedSize` bytes) when
// it starts with "EZBR". Unwrapped once: what the stream holds must be a
// plain archive. Anything else fails with kind kOpen.
platform::Result<std::string> unwrapArchive(std::string bundle, std::size_t maxDecodedSize);

// "unknown archive format (it starts with \"...\")": the first bytes, at
// most 8, printable ASCII as it is and other bytes as \xNN.
platform::Error unknownFormat(std::string_view bytes);

}  // namespace eszip
