#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::model {

// One function of a source's list as a copy needs it: the slug, and the
// settings it is deployed with on the target.
struct FunctionEntry {
  std::string slug;
  std::string name;  // empty: the function goes by its slug
  bool verifyJwt = true;
  // The source's entry point as its list names it; empty when it names none.
  std::string entrypointPath{};

  bool operator==(const FunctionEntry&) const = default;
};

// The functions of a list as the Management API returns it: a JSON array of
// objects of which only the "slug", "name", "verify_jwt" and
// "entrypoint_path" members count (each matched exactly, else ignoring letter
// case), in array order. A missing or null member, and a null element, leave
// the entry's default (empty texts, verification on); null in place of the
// array is an empty list. Anything else than an array of objects, a text
// member that is not a string, a "verify_jwt" that is not a boolean, or more
// than platform::json::kMaxListEntries functions fail the whole list. Read
// without a document tree.
platform::Result<std::vector<FunctionEntry>> decodeFunctionEntries(std::string_view text);

}  // namespace zolvi::model
