#include "instance/store/sha256.hpp"

#include <openssl/crypto.h>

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

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Comparing digests keeps the time independent of the lengths as well.
  const auto left = sha256(a);
  const auto right = sha256(b);
  return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace zolvi::instance
