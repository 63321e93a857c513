#pragma once

// Where the API puts what it stores besides the database, when the instance
// is the deploy target of a self-hosted stack: deployed functions into the
// functions folder that the edge runtime serves, secret values into the env
// file its container reads.

#include <string>
#include <vector>

#include "instance/http/access_log.hpp"
#include "instance/store/store.hpp"
#include "instance/target/function_layout.hpp"
#include "instance/target/functions_folder.hpp"
#include "instance/target/secrets_file.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

struct DeployTarget {
  FunctionsFolder* folder = nullptr;  // --functions-dir
  SecretsFile* secrets = nullptr;     // --secrets-env-file
};

std::vector<UploadedName> uploadedNames(const std::vector<UploadedFile>& files);

// What writing one function did, for the answer and the log.
struct Publication {
  bool unmanaged = false;  // its folder is someone else's: nothing was written
  std::vector<std::string> sharedChanged;
};

// Writes a function's shared files, then its folder. `managed`: the folder,
// if there is one, was written by the instance; any other folder of that
// name is refused (an error, with `unmanaged` set) before anything is
// written.
platform::Result<void> publishFunction(FunctionsFolder& folder, const std::string& slug,
                                       const FunctionLayout& layout, bool managed,
                                       Publication& publication);

// "deploy of \"x\" changed _shared/a.ts, _shared/b.ts"
std::string sharedChangeNote(const std::string& slug, const std::vector<std::string>& paths);

// Brings the functions folder in line with the database before the first
// request: every stored function whose folder the instance manages, or that
// has none yet, is written (unless it holds those files already), in the
// order of the functions' last deploys so that the shared files of the most
// recent one win; managed folders of functions that are gone are removed. A
// function the runtime cannot serve from the folder, or whose folder belongs
// to someone else, is left out, and the log says so.
platform::Result<void> reconcileFunctionsFolder(Store& store, FunctionsFolder& folder,
                                                AccessLog& log);

// Secrets stored before the values went to the file have only a digest:
// their names are logged, so that they can be set again.
platform::Result<void> reportSecretsWithoutValues(Store& store, const SecretsFile& secrets,
                                                  AccessLog& log);

}  // namespace zolvi::instance
