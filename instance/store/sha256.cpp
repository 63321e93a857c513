#include "instance/store/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/text/hex.hpp"

namespace zolvi::instance {

Sha256Digest sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256Hex(std::string_view data) { return platform::text::toHex(sha256(data)); }

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // Comparing digests keeps the time independent of the lengths as well.
  const auto left = sha256(a);
  const auto right = sha256(b);
  return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace zolvi::instance
