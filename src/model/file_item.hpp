#pragma once

#include <string>

namespace zolvi::model {

// One file of a function as it is uploaded: `Name` is relative to the collected
// directory with "/" separators; `Content` is the whole file, unchanged.
struct FileItem {
  std::string Name;
  std::string Content;
};

}  // namespace zolvi::model
