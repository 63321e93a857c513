#pragma once

#include <string>

#include "platform/error.hpp"

namespace zolvi::instance {

// A random version 4 UUID in its usual 36-character lowercase form, drawn from
// the kernel's secure random source.
platform::Result<std::string> newUuid();

}  // namespace zolvi::instance
