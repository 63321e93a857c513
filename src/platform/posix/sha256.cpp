/*
 * Hashes a byte string with one OpenSSL call, failing unless the reported length fills the digest
 * exactly.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

namespace platform {

Result<Sha256Digest> sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return fail("cannot compute a SHA-256 digest: OpenSSL refused");
  }
  return digest;
}

}  // namespace platform
