#pragma once

// The functions' settings of the project's `supabase/config.toml`, as the
// cloud CLI writes them for every new function: one table per function,
// [functions.<slug>].

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/error.hpp"

namespace zolvi::config {

// Where the file lies below the working directory, as messages name it.
inline constexpr std::string_view kProjectFilePath = "supabase/config.toml";

// The largest project file read: far beyond any real one.
constexpr std::size_t kMaxProjectFileBytes = std::size_t{1} << 20;

// What one function's table says; an absent key leaves its member empty.
struct FunctionSettings {
  std::optional<bool> verifyJwt;
  // Relative to the `supabase` folder, as written ("./functions/hello/main.ts").
  std::optional<std::string> entrypoint;
  bool enabled = true;
  // Keys that zolvi does not apply, in file order ("import_map", "static_files").
  std::vector<std::string> unapplied;
};

struct ProjectFile {
  std::map<std::string, FunctionSettings, std::less<>> functions;

  // The table of `slug`, or the defaults when it has none.
  FunctionSettings forFunction(std::string_view slug) const;
};

// Reads `text` as TOML. A syntax error, or a key of the function tables with
// a value of the wrong kind, fails with "supabase/config.toml:LINE:COLUMN: ..."
// naming where it stands; other keys and tables are ignored.
platform::Result<ProjectFile> parseProjectFile(std::string_view text);

// The project file below `env`'s working directory; an empty one when there
// is no such file. A file that cannot be read fails with its path in front.
platform::Result<ProjectFile> loadProjectFile(const platform::Environment& env);

}  // namespace zolvi::config
