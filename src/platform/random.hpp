#pragma once

// Bytes from the kernel's secure random source.

#include <cstdint>
#include <span>

#include "platform/error.hpp"

namespace platform {

// Fills `bytes` completely, or fails with the system's reason.
Result<void> fillRandom(std::span<std::uint8_t> bytes);

}  // namespace platform
