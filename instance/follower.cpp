#include "instance/follower.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "instance/api/deploy_target.hpp"
#include "instance/functions_folder/durable_files.hpp"
#include "platform/unique_fd.hpp"

namespace zolvi::instance {

platform::Result<std::vector<FunctionRecord>> FollowedStore::listFunctions() {
  return shared_.listFunctions();
}

platform::Result<std::optional<FunctionRecord>> FollowedStore::findFunction(
    const std::string& slug) {
  return shared_.findFunction(slug);
}

platform::Result<DeployOutcome> FollowedStore::deploy(const DeployRequest& request,
                                                      bool manageFolder) {
  auto deployed = shared_.deploy(request, /*manageFolder=*/false);
  if (!deployed || !manageFolder) return deployed;
  if (auto recorded = local_.setFolderManaged(request.slug, true); !recorded) {
    return std::unexpected(recorded.error());
  }
  return deployed;
}

platform::Result<bool> FollowedStore::deleteFunction(const std::string& slug) {
  return shared_.deleteFunction(slug);
}

platform::Result<std::optional<std::vector<UploadedFile>>> FollowedStore::functionFiles(
    const std::string& slug) {
  return shared_.functionFiles(slug);
}

platform::Result<std::vector<SecretRecord>> FollowedStore::listSecrets() {
  return shared_.listSecrets();
}

platform::Result<void> FollowedStore::putSecrets(const std::vector<SecretRecord>& secrets,
                                                 const SecretsStep& alsoStore) {
  return shared_.putSecrets(secrets, alsoStore);
}

platform::Result<std::int64_t> FollowedStore::deleteSecrets(const std::vector<std::string>& names,
                                                            const SecretsStep& alsoRemove) {
  return shared_.deleteSecrets(names, alsoRemove);
}

platform::Result<std::vector<std::string>> FollowedStore::managedFolders() {
  return local_.managedFolders();
}

platform::Result<bool> FollowedStore::folderManaged(const std::string& slug) {
  return local_.folderManaged(slug);
}

platform::Result<void> FollowedStore::setFolderManaged(const std::string& slug, bool managed) {
  return local_.setFolderManaged(slug, managed);
}

platform::Result<void> FollowedStore::setFolderIdentity(const std::string& slug,
                                                        std::int64_t identity) {
  return local_.setFolderIdentity(slug, identity);
}

platform::Result<std::int64_t> FollowedStore::folderIdentity(const std::string& slug) {
  return local_.folderIdentity(slug);
}

platform::Result<std::int64_t> FollowedStore::revision() { return shared_.revision(); }

std::int64_t FollowedStore::now() const { return shared_.now(); }

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// `delay` after `now`, or the clock's end when that lies beyond it: a period
// of any length never wraps round into the past.
Clock::time_point later(Clock::time_point now, milliseconds delay) {
  const auto room = std::chrono::floor<milliseconds>(Clock::time_point::max() - now);
  return delay >= room ? Clock::time_point::max() : now + delay;
}

// How long the feed is asked to wait for `deadline`: never longer than the
// longest resync period, so that a feed adding it to its own clock cannot
// overflow; the loop simply asks again.
milliseconds waitUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  return std::clamp<milliseconds>(left, milliseconds(0), kMaxResyncPeriod);
}

platform::Error fileError(const std::string& what, const std::string& path, int code) {
  return platform::Error{what + " " + path + ": " + std::strerror(code)};
}

// The ready file's folder and name in it.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::filesystem::path whole(path);
  const auto parent = whole.parent_path();
  return {parent.empty() ? std::string(".") : parent.string(), whole.filename().string()};
}

// Replaced as a whole, so that a probe never reads half of it.
platform::Result<void> writeReadyFile(const std::string& path, std::string_view content) {
  const auto [folder, name] = splitPath(path);
  const platform::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return std::unexpected(fileError("cannot open", folder, errno));
  return durable::replaceFile(folderFd.get(), name, content, 0644, path);
}

}  // namespace

platform::Result<void> removeReadyFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(fileError("cannot remove the ready file", path, errno));
  }
  return {};
}

// How the engine's log lines name the pass.
std::string_view Follower::occasionName(Occasion occasion) {
  switch (occasion) {
    case Occasion::kStart:
      return "the first pass";
    case Occasion::kReconnect:
      return "a pass after a reconnect";
    case Occasion::kHint:
      return "a pass after a change";
    case Occasion::kResync:
      return "a resync";
    case Occasion::kRetry:
      break;
  }
  return "a retry";
}

Follower::Follower(Store& shared, Store& local, FunctionsFolder& folder, ChangeFeed& feed,
                   AccessLog& log, FollowerSettings settings)
    : shared_(shared),
      followed_(shared, local),
      folder_(folder),
      feed_(feed),
      log_(log),
      settings_(std::move(settings)) {}

void Follower::run() {
  // One left by a run that did not stop cleanly tells nothing of this one.
  // The program removed it already, before opening its stores; a file that
  // is gone is no fault.
  removeReady();
  Schedule schedule;
  schedule.dueAt = Clock::now();
  schedule.nextResync = later(schedule.dueAt, settings_.resyncPeriod);
  while (!stopping()) {
    runDue(schedule);
    const auto deadline = schedule.due ? schedule.dueAt : schedule.nextResync;
    auto event = feed_.wait(waitUntil(deadline));
    if (stopping()) break;
    if (!event) {
      log_.problem("follower: the change feed failed, it listens again in " +
                   std::to_string(settings_.retryDelay.count()) + " ms: " + event.error().message);
      pause(settings_.retryDelay);
      continue;
    }
    take(*event, schedule);
  }
  if (ready_) removeReady();
}

void Follower::runDue(Schedule& schedule) {
  auto now = Clock::now();
  if (!schedule.due && now >= schedule.nextResync) {
    schedule.due = Occasion::kResync;
    schedule.dueAt = now;
  }
  if (!schedule.due || now < schedule.dueAt) return;
  auto passed = pass(*schedule.due, schedule.whole);
  now = Clock::now();
  schedule.nextResync = later(now, settings_.resyncPeriod);
  if (passed) {
    schedule.due.reset();
    schedule.whole = false;
    return;
  }
  log_.problem("follower: the pass failed, the next one follows in " +
               std::to_string(settings_.retryDelay.count()) + " ms: " + passed.error().message);
  schedule.due = Occasion::kRetry;  // as whole as the one that failed
  schedule.dueAt = later(now, settings_.retryDelay);
}

void Follower::take(FeedEvent event, Schedule& schedule) {
  const auto now = Clock::now();
  if (event == FeedEvent::kReconnected) {
    // Hints may have been lost meanwhile, and the store may not be the one
    // it was: the engine runs whatever the revision says.
    log_.note("follower: the change feed listens again; a whole pass follows");
    schedule.due = Occasion::kReconnect;
    schedule.whole = true;
    schedule.dueAt = now;
  } else if (event == FeedEvent::kNotified) {
    // Hints arriving while one is due, or while a pass runs (they wait in
    // the feed), join the pass due rather than each making one.
    const auto soon = later(now, settings_.settleDelay);
    if (!schedule.due) {
      schedule.due = Occasion::kHint;
      schedule.dueAt = soon;
    } else {
      schedule.dueAt = std::min(schedule.dueAt, soon);
    }
  }
}

void Follower::removeReady() {
  if (settings_.readyFile.empty()) return;
  if (auto removed = removeReadyFile(settings_.readyFile); !removed) {
    log_.problem("follower: " + removed.error().message);
  }
}

void Follower::stop() {
  {
    std::lock_guard lock(pauseMutex_);
    stopping_ = true;
  }
  paused_.notify_all();
  feed_.interrupt();
}

void Follower::pause(milliseconds delay) {
  std::unique_lock lock(pauseMutex_);
  paused_.wait_for(lock, delay, [this] { return stopping(); });
}

platform::Result<void> Follower::pass(Occasion occasion, bool whole) {
  // The folder removed or replaced since: every function is written anew.
  auto reopened = folder_.reopenIfReplaced();
  if (!reopened) return std::unexpected(reopened.error());
  if (*reopened) log_.note("functions folder: " + folder_.path() + " was replaced; opened again");
  // Read before the functions: a change during the pass raises it beyond,
  // so the pass its hint brings is not skipped.
  auto revision = shared_.revision();
  if (!revision) {
    return std::unexpected(
        platform::wrapError("cannot read the store's revision", revision.error()));
  }
  // A hint at the revision the folder is in line with brings nothing new.
  // The resync runs the engine whatever it heard, so that a folder changed
  // by hand meanwhile is repaired within a period.
  const bool news = whole || *reopened || inLineWith_ != *revision;
  if (!news && occasion != Occasion::kResync) return becomeReady(*revision);
  // A hint comes with every deploy: its pass reads only the functions that
  // changed. A whole pass and the resync read and compare all of them, and
  // so repair content edited by hand inside a folder too; what they find in
  // line is taken as it is by the passes after them (a retry included).
  if (whole || *reopened || occasion == Occasion::kResync) written_.clear();
  if (auto passed =
          reconcileFunctionsFolder(followed_, folder_, log_, occasionName(occasion), &written_);
      !passed) {
    return passed;
  }
  inLineWith_ = *revision;
  if (news) log_.note("follower: in line with revision " + std::to_string(*revision));
  return becomeReady(*revision);
}

platform::Result<void> Follower::becomeReady(std::int64_t revision) {
  if (ready_) return {};
  if (!settings_.readyFile.empty()) {
    auto written =
        writeReadyFile(settings_.readyFile, "revision " + std::to_string(revision) + "\n");
    if (!written) {
      return std::unexpected(platform::wrapError("cannot write the ready file", written.error()));
    }
  }
  ready_ = true;
  log_.note("follower: ready");
  return {};
}

}  // namespace zolvi::instance
