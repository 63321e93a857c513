#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A list endpoint answer with `count` functions carrying every member the
// endpoint sends; every third function has an import map path.
std::string functionListJson(std::size_t count);

}  // namespace bench
