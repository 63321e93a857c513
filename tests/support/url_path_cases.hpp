#pragma once

// URLs and the path that Deno 2's `new URL(text).pathname` answers for each:
// one table that platform::url::urlPathname's tests check, and that a test
// of the deno set runs through Deno itself to keep it true.

#include <optional>
#include <string_view>
#include <vector>

namespace testsupport {

struct UrlPathCase {
  std::string_view input;
  // Deno's answer; nothing where it throws (no absolute URL).
  std::optional<std::string_view> pathname;
  // Non-empty where the system's IDNA judges a host otherwise than Deno (libidn2
  // on Linux, IdnToAscii as wine has it on Windows): why. urlPathname then
  // fails where Deno answers, and answers "/x", the path of every such row,
  // where Deno fails.
  std::string_view libidn2Differs{};
  std::string_view idnToAsciiDiffers{};
};

const std::vector<UrlPathCase>& urlPathCases();

}  // namespace testsupport
