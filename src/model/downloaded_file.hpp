#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::model {

// One source file taken out of a function's bundle: `Name` is the module's
// path as the extraction script derives it (from a file URL it begins with
// "/"); `Content` is its source text. JSON members "name" and "content".
struct DownloadedFile {
  std::string Name;
  std::string Content;
};

// Reads the extraction script's answer, a JSON array of {"name", "content"}
// objects. Members match by key, exactly or else ignoring letter case, and a
// later member for the same field wins; other members are ignored; a missing
// member or null leaves a field empty; null in place of the array or of an
// element gives an empty list or an empty file. A member of the wrong kind, a
// syntax error, trailing text or more than platform::json::kMaxListEntries
// files fail the whole decode. The strings go straight into the records,
// without a document tree in between, so a large answer is held about once.
platform::Result<std::vector<DownloadedFile>> decodeDownloadedFiles(std::string_view json);

}  // namespace zolvi::model
