#pragma once

// Where the files of one deploy go in the functions folder that the edge
// runtime serves: the function's own files below `<slug>/`, the shared ones
// (uploaded as "../_shared/...") below `_shared/`, and an `index.ts` that
// starts the entry point when the runtime would not find it by itself.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::instance {

inline constexpr char kSharedFolder[] = "_shared";
inline constexpr char kRouterFolder[] = "main";
inline constexpr char kRuntimeEntry[] = "index.ts";

// A file's path below its folder ("lib/util.ts") and its bytes, viewed in
// the deploy's own storage or in the layout's generated entry.
struct PlacedFile {
  std::string path;
  std::string_view content;
  bool operator==(const PlacedFile&) const = default;
};

struct UploadedName {
  std::string_view name;
  std::string_view content;
};

struct FunctionLayout {
  std::vector<PlacedFile> own;     // below <slug>/
  std::vector<PlacedFile> shared;  // below _shared/
  // The index.ts written when the entry point is elsewhere; `own` views it,
  // so a layout is not copied or moved once made.
  std::string generatedEntry;

  FunctionLayout() = default;
  FunctionLayout(const FunctionLayout&) = delete;
  FunctionLayout& operator=(const FunctionLayout&) = delete;
};

// Empty when the runtime can serve a function of that slug from its own
// folder; otherwise the reason, worded for a 400 answer.
std::string slugRefusal(std::string_view slug);

// Places every uploaded file (a later file of the same path replaces an
// earlier one) and adds the generated entry. Fails, worded for a 400 answer,
// on a file name that would leave the function's or the shared folder, on
// names that need one path as both file and folder, and when the upload has
// a root index.ts while the entry point is another file.
platform::Result<void> layOutFunction(std::string_view entrypoint,
                                      const std::vector<UploadedName>& files,
                                      FunctionLayout& layout);

// `text` between double quotes, as the log and the refusals name slugs and
// files.
std::string inQuotes(std::string_view text);

}  // namespace zolvi::instance
