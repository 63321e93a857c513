#pragma once

// Where the API puts what it stores besides the database, when the instance
// is the deploy target of a self-hosted stack: deployed functions into the
// functions folder that the edge runtime serves, secret values into the env
// file its container reads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "instance/functions_folder/function_layout.hpp"
#include "instance/functions_folder/functions_folder.hpp"
#include "instance/functions_folder/secrets_file.hpp"
#include "instance/http/access_log.hpp"
#include "instance/store/store.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

class FolderProjection;

struct DeployTarget {
  FunctionsFolder* folder = nullptr;  // --functions-dir
  SecretsFile* secrets = nullptr;     // --secrets-env-file
  // What writes `folder` from the store; the API makes its own when only
  // the folder is given.
  FolderProjection* projection = nullptr;
};

std::vector<UploadedName> uploadedNames(const std::vector<UploadedFile>& files);

// What writing one function did, for the answer and the log.
struct Publication {
  bool unmanaged = false;  // its folder is someone else's: nothing was written
  std::vector<std::string> sharedChanged;
};

// "deploy of \"x\" changed _shared/a.ts, _shared/b.ts"
std::string sharedChangeNote(const std::string& slug, const std::vector<std::string>& paths);

// What a pass learned of one function it wrote, or found already written:
// the deploy (a delete and a new deploy give a new id, a deploy a new
// version and time), the folder it left and the shared files it lays out,
// so that a later pass can take the function as it is without reading its
// files.
struct WrittenFunction {
  std::string id;
  std::int64_t version = 0;
  std::int64_t updatedAt = 0;
  std::int64_t identity = 0;  // of its folder, once written
  std::map<std::string, std::string> shared;
};
using WrittenFunctions = std::map<std::string, WrittenFunction>;  // by slug

// Brings the functions folder in line with the database before the first
// request: every stored function whose folder the instance manages, or that
// has none yet, is written (unless it holds those files already), in the
// order of the functions' last deploys so that the shared files of the most
// recent one win; managed folders of functions that are gone are removed. A
// function the runtime cannot serve from the folder, or whose folder belongs
// to someone else, is left out, and the log says so.
// `occasion` names the pass in the log ("the start").
// With `written`, a managed function whose deploy and folder are the ones it
// records is taken as it is, its files neither read nor compared (content
// edited by hand inside that folder goes unseen by such a pass), and
// `written` is brought up to date; without it, or with it empty, every
// function is read and compared.
platform::Result<void> reconcileFunctionsFolder(Store& store, FunctionsFolder& folder,
                                                AccessLog& log,
                                                std::string_view occasion = "the start",
                                                WrittenFunctions* written = nullptr);

// What a deploy or a delete through the functions folder came to.
struct FolderChange {
  enum class Outcome {
    kDone,
    kNotFound,          // a delete of no function
    kUnmanaged,         // the slug's folder is someone else's: nothing was stored
    kUnwritable,        // the folder cannot take the files: nothing was stored
    kStorageFailed,     // the store refused the change: nothing was stored
    kProjectionFailed,  // stored, but the folder is behind until the next pass
  };
  Outcome outcome = Outcome::kDone;
  std::optional<DeployOutcome> deployed;
  std::vector<std::string> sharedChanged;
  platform::Error error;  // why, for the failures
};

// The functions folder as a projection of the store, written by this one
// engine: every change is committed to the store first, together with the
// record of the folders the instance manages, and then written to the
// folder; a whole pass brings every folder in line with the store at start,
// every resync period and soon after a failed step. So a crash, a full disk
// or a failed step leaves the folder behind the store for a while, never
// serving something the store does not hold for good, and never a slug the
// instance no longer knows as its own. One change or pass runs at a time.
class FolderProjection {
 public:
  FolderProjection(Store& store, FunctionsFolder& folder, AccessLog& log)
      : store_(store), folder_(folder), log_(log) {}
  ~FolderProjection();
  FolderProjection(const FolderProjection&) = delete;
  FolderProjection& operator=(const FolderProjection&) = delete;

  // Stores the deploy, then writes its shared files and its folder.
  FolderChange deploy(const DeployRequest& request, const FunctionLayout& layout);
  // Deletes the function, then its folder if the instance wrote it.
  FolderChange remove(const std::string& slug);
  // One whole pass; `occasion` names it in the log.
  platform::Result<void> reconcile(std::string_view occasion);

  // Runs a pass every `period`, and one `retryDelay` after a failed step,
  // on a thread of its own until the engine is destroyed.
  void resyncEvery(std::chrono::milliseconds period,
                   std::chrono::milliseconds retryDelay = std::chrono::seconds(1));

 private:
  void retrySoon();
  void resyncLoop(std::chrono::milliseconds period, std::chrono::milliseconds retryDelay);

  Store& store_;
  FunctionsFolder& folder_;
  AccessLog& log_;
  std::mutex changes_;  // one change or pass at a time
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool retry_ = false;
  std::thread resync_;
};

// The file is the truth for secret values: every line of it that the
// instance wrote and whose digest the store lacks or holds differently (a
// crash between the file and the store) is stored, and its name logged.
// Lines written by hand stay the file's own until a set takes them over.
platform::Result<void> adoptSecretsFromFile(Store& store, const SecretsFile& secrets,
                                            AccessLog& log);

// Secrets stored before the values went to the file have only a digest:
// their names are logged, so that they can be set again.
platform::Result<void> reportSecretsWithoutValues(Store& store, const SecretsFile& secrets,
                                                  AccessLog& log);

}  // namespace zolvi::instance
