/*
 * Fills the caller's bytes from the system's preferred random generator, in pieces because
 * BCryptGenRandom takes a ULONG length.
 */
#include "platform/random.hpp"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <string>

namespace platform {

Result<void> fillRandom(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto count = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, 1U << 30));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, bytes.data() + filled, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      // Pieces drawn before the failure stay in the buffer, so its content counts only on success.
      return fail("cannot draw random bytes: BCryptGenRandom failed with status " +
                  std::to_string(static_cast<unsigned long>(status)));
    }
    filled += count;
  }
  return {};
}

}  // namespace platform
