#pragma once

// What a console program settles with its system before it does anything.

#include <ostream>

namespace platform {

// Makes standard output and error carry every byte as written: Windows'
// text mode would turn each "\n" into "\r\n". Nothing to do elsewhere.
void useBinaryStandardStreams();

// On Windows, when the program was started from the graphical shell
// (Explorer) rather than a console: writes the notice that it is a command
// line tool to `err`, waits 5 seconds so that it can be read before the
// window closes, and returns true; the caller then ends with status 1. False
// everywhere else, and when the parent process cannot be told.
bool noticeStartFromDesktop(std::ostream& err);

}  // namespace platform
