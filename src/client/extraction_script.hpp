#pragma once

// The bundle extraction script (parse_eszip.ts beside this header), carried
// inside the tool as one fixed text and written out unchanged for every run.

#include <string_view>

namespace zolvi::client {

// The whole TypeScript module, UTF-8 with line-feed line ends.
std::string_view extractionScript();

}  // namespace zolvi::client
