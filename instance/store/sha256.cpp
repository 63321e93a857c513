#include "instance/store/sha256.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/text/hex.hpp"

namespace zolvi::instance {

Sha256Digest sha256(std::string_view data) {
  auto digest = platform::sha256(data);
  if (!digest) {
    // A zero digest in its place would make every key compare equal.
    (void)std::fprintf(stderr, "zolvi-instance: %s\n", digest.error().message.c_str());
    std::abort();
  }
  return *digest;
}

std::string sha256Hex(std::string_view data) { return platform::text::toHex(sha256(data)); }

bool constantTimeEquals(std::string_view presented, std::string_view expected) {
  // No digest: the first one would cost the process about 2 MiB of the
  // crypto library's pages for a comparison that needs none. Every byte
  // presented is compared, past the expected text's end with one of its
  // bytes all the same, so the time follows the presented length alone.
  unsigned difference = presented.size() == expected.size() ? 0U : 1U;
  for (std::size_t i = 0; i < presented.size(); ++i) {
    const char wanted = expected.empty() ? '\0' : expected[i % expected.size()];
    difference |= static_cast<unsigned char>(presented[i] ^ wanted);
  }
  return difference == 0;
}

}  // namespace zolvi::instance
