#pragma once

// Where the Windows build under test (testsWindowsBuild(): zolvi.exe behind
// its launcher, or the tool in-process in the Windows build's tests) prints
// or is tested otherwise than the Linux build, each for its reason. One
// table: the end-to-end tests that cannot run against the Windows build at
// all are listed, with theirs, in windows_e2e_skips.txt beside this file.
//
// | What                          | On Windows        | Why                                     |
// |-------------------------------|-------------------|-----------------------------------------|
// | directories shown to the user | "\" separates     | paths are shown with the system's own   |
// |  (supabase/functions/<slug>,  |  their parts      |  separator; names inside a function     |
// |  a download's folders)        |                   |  keep "/" everywhere                    |
// | the longest argument tried    | 30,000 bytes, not | a whole Windows command line holds at   |
// |                               |  100,000          |  most 32,767 characters                 |
// | file names with line breaks   | not tried (test   | Windows file names cannot hold control  |
// |  in a deploy                  |  skipped)         |  characters                             |
// | a FIFO or /dev/zero as the    | not tried (cases  | Windows has neither                     |
// |  env file of secrets set      |  left out)        |                                         |
// | links planted in a download's | not tried (cases  | wine cannot make symbolic links or      |
// |  output folder                |  left out)        |  junctions; real Windows can            |
// | a "?" in a name that goes     | left out of the   | Windows file names cannot hold "?"      |
// |  through the instance and back|  name             |                                         |
// | a download's names that differ| the second one    | Windows compares names without letter   |
// |  only in letter case, or      |  refused, as a    |  case and answers to short names: both  |
// |  COM¹, LPT², CONIN$, CONOUT$  |  second file on   |  name one file; the others are devices  |
// |                               |  one path; the    |                                         |
// |                               |  devices refused  |                                         |
// | a URL's host with non-ASCII   | IdnToAscii judges | the system's IDNA: wine's IdnToAscii    |
// |  labels (platform::url)       |  it, not libidn2  |  accepts emoji, and joiners, combining  |
// |                               |  (url_path_cases  |  marks and mixed directions that the    |
// |                               |  .hpp says where) |  URL standard refuses; real Windows may |
// |                               |                   |  judge otherwise                        |

#include <algorithm>
#include <string>
#include <string_view>

#include "support/run.hpp"

namespace testsupport {

// `expected` with the directories it shows written as the build under test
// writes them: "supabase/functions/hello" is "supabase\functions\hello" on Windows.
inline std::string shownPaths(std::string expected) {
  if (!testsWindowsBuild()) return expected;
  constexpr std::string_view kLinux = "supabase/functions/";
  constexpr std::string_view kWindows = "supabase\\functions\\";
  for (std::size_t at = expected.find(kLinux); at != std::string::npos;
       at = expected.find(kLinux, at + kWindows.size())) {
    expected.replace(at, kLinux.size(), kWindows);
  }
  return expected;
}

// A path the tool shows, "/" written as the build under test separates
// directories: "hello-world/index.ts" is "hello-world\index.ts" on Windows.
inline std::string shownPath(std::string path) {
  if (testsWindowsBuild()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

inline constexpr std::string_view kNoLineBreaksInFileNames =
    "Windows file names cannot hold line breaks";

// The length of the longest single argument the odd command lines try.
inline std::size_t longArgumentLength() { return testsWindowsBuild() ? 30000 : 100000; }

}  // namespace testsupport
