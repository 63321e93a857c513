/*
 * Computes a SHA-256 digest in one call through the Windows CNG functions: open the provider,
 * create the hash, feed it the data, finish it. Each step needs the one before, and the first
 * failing status ends the work with an error that names the call.
 */
#include "platform/sha256.hpp"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <string>

namespace platform {
namespace {

Error cngError(const char* call, NTSTATUS status) {
  // The cast prints the status as unsigned: -1073741811 reads 3221225485, which is 0xC000000D.
  return Error{std::string("cannot compute a SHA-256 digest: ") + call + " failed with status " +
               std::to_string(static_cast<unsigned long>(status))};
}

// Closes the algorithm provider and the hash object on every way out.
struct HashHandles {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  HashHandles() = default;
  HashHandles(const HashHandles&) = delete;
  HashHandles& operator=(const HashHandles&) = delete;
  ~HashHandles() {
    // The hash goes before the provider it was made from; a null handle means that step was never
    // reached.
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

}  // namespace

Result<Sha256Digest> sha256(std::string_view data) {
  HashHandles handles;
  NTSTATUS status =
      ::BCryptOpenAlgorithmProvider(&handles.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (status < 0) return std::unexpected(cngError("BCryptOpenAlgorithmProvider", status));
  status = ::BCryptCreateHash(handles.algorithm, &handles.hash, nullptr, 0, nullptr, 0, 0);
  if (status < 0) return std::unexpected(cngError("BCryptCreateHash", status));
  // BCryptHashData takes a ULONG length: larger inputs go in pieces.
  auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  // Empty data skips the loop and still gets its valid digest from BCryptFinishHash.
  for (std::size_t done = 0; done < data.size();) {
    const auto count = static_cast<ULONG>(std::min<std::size_t>(data.size() - done, 1U << 30));
    status = ::BCryptHashData(handles.hash, bytes + done, count, 0);
    if (status < 0) return std::unexpected(cngError("BCryptHashData", status));
    done += count;
  }
  Sha256Digest digest{};
  // The length passed must be exactly that of the hash, so Sha256Digest has to keep its size of 32
  // bytes.
  status = ::BCryptFinishHash(handles.hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (status < 0) return std::unexpected(cngError("BCryptFinishHash", status));
  return digest;
}

}  // namespace platform
