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
  // Non-empty where the system's IDNA refuses a host that Deno accepts, so
  // that urlPathname fails: why it does.
  std::string_view idnaRefuses{};
};

const std::vector<UrlPathCase>& urlPathCases();

}  // namespace testsupport
