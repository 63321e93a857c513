#pragma once

// Secrets given on the command line stand in the process's own argument
// memory, which every local user reads (/proc/PID/cmdline on Linux) while
// the run lasts. Once the run holds its own copy of the arguments, that
// memory can be overwritten, as database clients do with a password.

#include <string_view>

namespace platform::cli {

// Overwrites with "x" every byte of `value` where it stands as a flag's value
// among `argv[1]`..`argv[argc - 1]`: a word that is the value ("--key VALUE"),
// and the end of a word that starts with "-" and ends with it ("--key=VALUE",
// "-kVALUE"). The words keep their lengths; an empty value changes nothing.
// On Windows this changes the C runtime's copy only: the command line the
// system keeps, which the process list shows, stays as it was.
void hideArgumentValue(int argc, char** argv, std::string_view value);

}  // namespace platform::cli
