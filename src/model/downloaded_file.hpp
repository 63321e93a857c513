#pragma once

#include <string>

#include "platform/bytes.hpp"

namespace zolvi::model {

// One source file taken out of a function's bundle: `Name` is the module's
// path as the bundle reader derives it (from a file URL it begins with "/");
// `Content` is its bytes, any bytes (a Wasm module's as much as a source
// text), usually a view into the archive they were read from, which it keeps
// alive until the file is written or deployed.
struct DownloadedFile {
  std::string Name;
  platform::Bytes Content;
  // The path of the module's file URL as the bundle wrote it, before a URL
  // parser resolved its dots: "/../_shared/x.ts" for the "/_shared/x.ts" of a
  // shared file. Empty when the module's specifier is no file URL.
  std::string SpecifierPath{};
};

}  // namespace zolvi::model
