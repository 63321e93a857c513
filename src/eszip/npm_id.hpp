#pragma once

// The grammar of the npm package ids in an archive's npm section, as the
// parser package holds them to it: "name@version", a scoped name starting
// with "@", the version as npm's lenient reading of semantic versions takes
// it, then the ids of resolved peer dependencies, each after "_" (their own
// peers after "__", and so on).

#include <string_view>

namespace eszip {

bool isNpmPackageId(std::string_view id);

}  // namespace eszip
