#pragma once

#include <cstdint>
#include <string>

namespace zolvi::instance {

// Milliseconds since the Unix epoch, from the system clock.
std::int64_t currentTimeMillis();

// RFC 3339 in UTC with milliseconds: 2024-05-01T12:00:00.000Z.
std::string formatTimestamp(std::int64_t millisecondsSinceEpoch);

}  // namespace zolvi::instance
