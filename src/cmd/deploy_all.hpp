#pragma once

// The pieces of `deploy` that `deploy --all` runs once per function, so that
// each function of the batch is collected, judged and deployed exactly as
// `deploy <name>` does it.

#include <optional>
#include <string>
#include <vector>

#include "cmd/services.hpp"
#include "config/project_file.hpp"
#include "model/config.hpp"
#include "model/file_item.hpp"
#include "platform/cli/command.hpp"
#include "platform/error.hpp"

namespace zolvi {

// What the command line says about one function's deploy.
struct FunctionDeploy {
  std::string slug;
  std::string directory;
  bool withShared = true;   // the project's shared files too (no --dir)
  std::string displayName;  // --name; the slug when empty
  bool noVerifyJwt = false;
};

// The function's own files, then (with `withShared`) the project's shared
// files renamed below ../_shared/, printing the loading lines; fails as
// LoadFiles does for the function's own files.
platform::Result<std::vector<model::FileItem>> collectFunctionFiles(const std::string& directory,
                                                                    bool withShared,
                                                                    platform::cli::Io& io,
                                                                    const Services& services);

// Deploys one function with its table of the project file, printing every
// line of `deploy <name>` after the settings; false when it failed.
bool deployFunction(const FunctionDeploy& deploy, const config::FunctionSettings& configured,
                    const model::Config& settings, platform::cli::Io& io, const Services& services);

// The project's supabase/config.toml; on failure prints its failure line.
std::optional<config::ProjectFile> readProjectFile(platform::cli::Io& io);

// `deploy --all`: every function folder of supabase/functions in byte order
// of names, with a summary; status 1 when any failed or none was there.
int runDeployAll(platform::cli::Command& command, platform::cli::Io& io, const Services& services);

}  // namespace zolvi
