#pragma once

// Collects the deployable files of a function's source directory.

#include <cstddef>
#include <string>
#include <vector>

#include "model/file_item.hpp"
#include "platform/environment.hpp"
#include "platform/error.hpp"
#include "platform/log/logger.hpp"

namespace zolvi::utils {

// The module kinds collected, as the "no deployable files" error names them.
inline constexpr char kDeployableKinds[] =
    ".ts, .tsx, .mts, .cts, .js, .jsx, .mjs, .cjs, .json, .jsonc, .wasm";

// Every file of a module kind the edge runtime imports (kDeployableKinds,
// case-sensitive) below `directory`, depth first with the
// names of each directory in byte order, named relative to `directory` with
// "/" separators. Symbolic links are entries of their own: read when they
// lead to a regular file inside `directory`, never descended into. A file that
// cannot be read, one that a link puts outside `directory`, and anything that
// is not a regular file (a FIFO, a device), costs a warning
// on `logger` and is left out; a directory that cannot be listed, or
// an entry whose attributes cannot be read, fails the whole collection, as
// does a tree without a single deployable file.
// A relative `directory` lies below `env`'s working directory; messages show
// paths as given.
platform::Result<std::vector<model::FileItem>> LoadFiles(const std::string& directory,
                                                         platform::log::Logger& logger,
                                                         const platform::Environment& env);

// LoadFiles's failure for a tree without a single deployable file, and
// whether `error` is that failure for `directory`: a batch of deploys skips
// such folders where one deploy fails.
platform::Error noDeployableFiles(const std::string& directory);
bool isNoDeployableFiles(const platform::Error& error, const std::string& directory);

// The two phases of LoadFiles, apart so that a file can change between them.

// A deployable file as the walk found it.
struct FoundFile {
  std::string walkPath;  // the path warnings show
  std::string name;      // the upload name
  std::size_t size = 0;  // when the walk opened it
};

// The collected directory: as shown in warnings, and its real path, which
// every file read must lie below.
struct CollectedRoot {
  std::string shownAs;
  std::string realPath;
};

struct FoundFiles {
  CollectedRoot root;
  std::vector<FoundFile> files;
};

// The walk: every candidate is opened (never blocking) and kept only if it is a
// regular file inside the directory; the others cost a warning each, in walk
// order. Errors are those of the walk itself, unwrapped.
platform::Result<FoundFiles> findFiles(const std::string& directory, platform::log::Logger& logger,
                                       const platform::Environment& env);

// The read: the current content of every found file, in order. The walk's
// sizes lay out one shared arena, so that each content is a view into it; a
// file that no longer fits its place, and a file whose size was 0, get a
// buffer of their own. A file that cannot be read now, or that a link swapped
// since the walk puts outside the directory, costs a warning.
std::vector<model::FileItem> readFiles(const FoundFiles& found, platform::log::Logger& logger,
                                       const platform::Environment& env);

}  // namespace zolvi::utils
