#pragma once

#include <string>

#include "platform/bytes.hpp"

namespace zolvi::model {

// One file of a function as it is uploaded: `Name` is relative to the collected
// directory with "/" separators; `Content` is the whole file, unchanged, owned
// by the item or held in a buffer that it shares.
struct FileItem {
  std::string Name;
  platform::Bytes Content;
};

}  // namespace zolvi::model
