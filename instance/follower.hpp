#pragma once

// A follower keeps one machine's functions folder in line with a store that
// several processes share. The reconcile engine of the functions folder runs
// against the shared store's functions, while the record of which folders
// this machine wrote stays on this machine: every follower writes a folder of
// its own. A change feed wakes it early; a pass every resync period catches
// whatever a lost hint would have told.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/api/deploy_target.hpp"
#include "instance/functions_folder/functions_folder.hpp"
#include "instance/http/access_log.hpp"
#include "instance/options.hpp"
#include "instance/store/change_feed.hpp"
#include "instance/store/store.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

// Functions, their files, secrets and the revision are the shared store's;
// the managed folders and their identities are `local`'s, this machine's own.
class FollowedStore final : public Store {
 public:
  FollowedStore(Store& shared, Store& local) : shared_(shared), local_(local) {}

  platform::Result<std::vector<FunctionRecord>> listFunctions() override;
  platform::Result<std::optional<FunctionRecord>> findFunction(const std::string& slug) override;
  // Stored in the shared store; the folder, when managed, is recorded here.
  platform::Result<DeployOutcome> deploy(const DeployRequest& request,
                                         bool manageFolder = false) override;
  platform::Result<bool> deleteFunction(const std::string& slug) override;
  platform::Result<std::optional<std::vector<UploadedFile>>> functionFiles(
      const std::string& slug) override;
  platform::Result<std::vector<SecretRecord>> listSecrets() override;
  platform::Result<void> putSecrets(const std::vector<SecretRecord>& secrets,
                                    const SecretsStep& alsoStore = {}) override;
  platform::Result<std::int64_t> deleteSecrets(const std::vector<std::string>& names,
                                               const SecretsStep& alsoRemove = {}) override;
  platform::Result<std::vector<std::string>> managedFolders() override;
  platform::Result<bool> folderManaged(const std::string& slug) override;
  platform::Result<void> setFolderManaged(const std::string& slug, bool managed) override;
  platform::Result<void> setFolderIdentity(const std::string& slug, std::int64_t identity) override;
  platform::Result<std::int64_t> folderIdentity(const std::string& slug) override;
  // The shared store's: what there is to project.
  platform::Result<std::int64_t> revision() override;
  std::int64_t now() const override;

 private:
  Store& shared_;
  Store& local_;
};

struct FollowerSettings {
  // A pass runs at least this often, whatever the feed told.
  std::chrono::milliseconds resyncPeriod = kDefaultResyncPeriod;
  // Written once the first pass made the folder whole, removed at the stop;
  // empty: none.
  std::string readyFile = {};
  // A hint is acted on this long after it came, so that a burst of them
  // makes one pass.
  std::chrono::milliseconds settleDelay{20};
  // A failed pass, or a feed that could not reconnect, is tried again after
  // this long.
  std::chrono::milliseconds retryDelay{1000};
};

// Removes the ready file at `path`; one that does not exist is no fault.
platform::Result<void> removeReadyFile(const std::string& path);

class Follower {
 public:
  // `shared` is the store the feed tells about, `local` this machine's record
  // of the folders it wrote in `folder`.
  Follower(Store& shared, Store& local, FunctionsFolder& folder, ChangeFeed& feed, AccessLog& log,
           FollowerSettings settings);
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Follows until stop(): a whole pass first and after every reconnect of
  // the feed, one soon after each hint and one every resync period. A pass
  // after a hint or a resync is skipped when the revision is the one the
  // last successful pass brought the folder to, and the folder was not
  // replaced meanwhile. The whole passes and the resync read and compare
  // every function's files; a pass after a hint reads only those of the
  // functions deployed since this follower wrote them, or whose folder is
  // not the one it wrote. Removes the ready file before it returns.
  void run();
  // Safe from any thread; a pass under way is finished first.
  void stop();
  // The first pass succeeded: the folder held every function once.
  bool ready() const { return ready_; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Occasion { kStart, kReconnect, kHint, kResync, kRetry };
  // What the loop is to do next.
  struct Schedule {
    std::optional<Occasion> due = Occasion::kStart;  // the pass due, if any,
    bool whole = true;                               // and whether it may not be skipped
    Clock::time_point dueAt;
    Clock::time_point nextResync;
  };

  // Runs the pass due once its time has come, or the resync.
  void runDue(Schedule& schedule);
  // What a word of the feed makes due.
  void take(FeedEvent event, Schedule& schedule);
  void removeReady();

  static std::string_view occasionName(Occasion occasion);
  platform::Result<void> pass(Occasion occasion, bool whole);
  platform::Result<void> becomeReady(std::int64_t revision);
  void pause(std::chrono::milliseconds delay);
  bool stopping() const { return stopping_; }

  Store& shared_;
  FollowedStore followed_;
  FunctionsFolder& folder_;
  ChangeFeed& feed_;
  AccessLog& log_;
  FollowerSettings settings_;
  std::optional<std::int64_t> inLineWith_;  // the revision of the last successful pass
  // The functions the passes wrote or found in line since the last one that
  // compared every function.
  WrittenFunctions written_;
  std::atomic<bool> ready_ = false;
  std::atomic<bool> stopping_ = false;
  std::mutex pauseMutex_;
  std::condition_variable paused_;
};

}  // namespace zolvi::instance
