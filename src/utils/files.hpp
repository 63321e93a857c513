#pragma once

// Collects the deployable files of a function's source directory.

#include <string>
#include <vector>

#include "model/file_item.hpp"
#include "platform/environment.hpp"
#include "platform/error.hpp"
#include "platform/log/logger.hpp"

namespace zolvi::utils {

// Every ".ts", ".js" and ".json" file below `directory`, depth first with the
// names of each directory in byte order, named relative to `directory` with
// "/" separators. Symbolic links are entries of their own: read when they
// qualify as files, never descended into. A file that cannot be read costs a
// warning on `logger` and is left out; a directory that cannot be listed, or
// an entry whose attributes cannot be read, fails the whole collection, as
// does a tree without a single deployable file.
// A relative `directory` lies below `env`'s working directory; messages show
// paths as given.
platform::Result<std::vector<model::FileItem>> LoadFiles(const std::string& directory,
                                                         platform::log::Logger& logger,
                                                         const platform::Environment& env);

}  // namespace zolvi::utils
