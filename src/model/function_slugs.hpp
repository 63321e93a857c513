#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::model {

// The slugs of a function list as the Management API returns it: a JSON array
// of objects of which only the "slug" member counts (matched exactly, else
// ignoring letter case), in array order. A missing or null "slug", and a null
// element, give an empty slug; null in place of the array is an empty list.
// Anything else than an array of objects, or a "slug" that is not a string,
// fails the whole list.
platform::Result<std::vector<std::string>> decodeFunctionSlugs(std::string_view text);

}  // namespace zolvi::model
