/*
 * POSIX streams have no separate text mode, so nothing needs switching.
 */
#include "platform/console.hpp"

namespace platform {

void useBinaryStandardStreams() {}

bool noticeStartFromDesktop(std::ostream& /*err*/) { return false; }

}  // namespace platform
