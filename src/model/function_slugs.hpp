#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::model {

// The slugs of a function list as the Management API returns it: a JSON array
// of objects of which only the "slug" member counts (matched exactly, else
// ignoring letter case; a later one wins), in array order. A missing or null
// "slug", and a null element, give an empty slug; null in place of the array
// is an empty list. Anything else than an array of objects, a "slug" that is
// not a string, or more than platform::json::kMaxListEntries functions fail
// the whole list. Read without a document tree.
platform::Result<std::vector<std::string>> decodeFunctionSlugs(std::string_view text);

}  // namespace zolvi::model
