/*
 * Brings the functions folder in line with the store, and the store's secret digests in line with
 * the env file. A pass plans what to write, oldest deploy first, then writes shared files, then
 * function folders, and last removes managed folders whose functions are gone. FolderProjection
 * runs deploys, deletes and passes under one mutex, and its thread repeats the pass periodically,
 * or sooner after a failed step. The managed slugs and folder identities kept in the store link
 * these paths: they decide which folders may be replaced or removed.
 */
#include "instance/api/deploy_target.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "instance/store/sha256.hpp"
#include "instance/store/timestamp.hpp"

namespace zolvi::instance {
namespace {

std::string joinedShared(const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& path : paths) {
    if (!list.empty()) list += ", ";
    list += std::string(kSharedFolder) + "/" + path;
  }
  return list;
}

// Records which folder the instance just wrote for `slug`, and returns it.
platform::Result<std::int64_t> recordIdentity(Store& store, const FunctionsFolder& folder,
                                              const std::string& slug) {
  // The identity is read from whatever folder stands there now, so this has to run after the
  // folder is in place. removeManaged later compares against the recorded value.
  auto identity = folder.identity(slug);
  if (!identity) return std::unexpected(identity.error());
  if (auto recorded = store.setFolderIdentity(slug, *identity); !recorded) {
    return std::unexpected(recorded.error());
  }
  return *identity;
}

// Removes the folder of a managed slug whose function is gone, and its
// record; a folder there that is not the one the instance wrote (placed by
// hand after a delete made without the folder) stays.
platform::Result<void> removeManaged(Store& store, FunctionsFolder& folder, const std::string& slug,
                                     AccessLog& log) {
  auto recorded = store.folderIdentity(slug);
  if (!recorded) return std::unexpected(recorded.error());
  auto current = folder.identity(slug);
  if (!current) return std::unexpected(current.error());
  // A folder is spared only when both identities are known and differ: recorded 7 and current 9
  // leaves it alone. If either is 0 there is nothing to compare, and the removal goes ahead.
  if (*recorded != 0 && *current != 0 && *current != *recorded) {
    log.note("functions folder: " + inQuotes(slug) +
             " left as it is: it is not the folder zolvi-instance wrote");
  } else if (auto removed = folder.remove(slug); !removed) {
    return removed;
  }
  // This is also reached when the folder was spared, so later passes no longer treat the slug as
  // managed. A failed removal returns before this line and keeps the mark, which lets the next
  // pass try again.
  return store.setFolderManaged(slug, false);
}

// A stored function as the start finds it, with its files laid out; empty
// when the runtime cannot serve it from the folder (the log says why).
struct Laid {
  std::optional<std::vector<UploadedFile>> files;
  FunctionLayout layout;
};

// There are three outcomes: true with `laid` filled in, false when the function is to be skipped
// while the pass goes on, and an error when the store could not be read.
platform::Result<bool> layOutStored(Store& store, const FunctionRecord& function, Laid& laid,
                                    AccessLog& log) {
  const std::string prefix = "functions folder: " + inQuotes(function.slug) + " left out: ";
  if (const auto refusal = slugRefusal(function.slug); !refusal.empty()) {
    log.note(prefix + refusal);
    return false;
  }
  auto files = store.functionFiles(function.slug);
  if (!files) return std::unexpected(files.error());
  if (!*files) return false;  // deleted meanwhile
  laid.files = std::move(*files);
  if (auto done = layOutFunction(function.entrypointPath, uploadedNames(*laid.files), laid.layout);
      !done) {
    log.note(prefix + done.error().message);
    return false;
  }
  return true;
}

// The function `written` records, when its deploy and its managed folder
// are still the ones recorded.
platform::Result<const WrittenFunction*> unchangedSince(const WrittenFunctions& written,
                                                        const FunctionsFolder& folder,
                                                        const FunctionRecord& function,
                                                        const std::set<std::string>& managed) {
  const auto known = written.find(function.slug);
  if (known == written.end() || !managed.contains(function.slug)) return nullptr;
  const auto& record = known->second;
  // The zero test matters because a record with identity 0 would otherwise match a folder whose
  // identity also reads as 0, and the function would be skipped as already written.
  if (record.id != function.id || record.version != function.version ||
      record.updatedAt != function.updatedAt || record.identity == 0) {
    return nullptr;
  }
  auto identity = folder.identity(function.slug);
  if (!identity) return std::unexpected(identity.error());
  // The pointer leads into `written`, so it holds until that entry is erased or replaced.
  return *identity == record.identity ? &record : nullptr;
}

// `function` points into the vector given to planStart, which therefore has to outlive the plan
// and must not be sorted or resized once planning has begun.
struct PlannedFunction {
  const FunctionRecord* function;
  bool managed;
  bool unchanged;  // as `written` records it: nothing to write
};

// The functions the start writes, in the order of their last deploys, and
// the shared files as the most recent deploy of each left them.
struct StartPlan {
  std::vector<PlannedFunction> functions;
  std::map<std::string, std::string> shared;
};

// Takes `function` into the plan as `written` records it, its files unread,
// when its deploy and its folder are the ones recorded; otherwise the record
// goes until the function is written again.
platform::Result<bool> planUnchanged(WrittenFunctions& written, const FunctionsFolder& folder,
                                     const FunctionRecord& function,
                                     const std::set<std::string>& managed, StartPlan& plan) {
  auto unchanged = unchangedSince(written, folder, function, managed);
  if (!unchanged) return std::unexpected(unchanged.error());
  if (!*unchanged) {
    written.erase(function.slug);
    return false;
  }
  // The shared files count even though this function is not written again. Without them, an older
  // function that also carries the same path would put its own content back.
  for (const auto& [path, content] : (*unchanged)->shared) plan.shared[path] = content;
  plan.functions.push_back({&function, true, true});
  return true;
}

platform::Result<StartPlan> planStart(Store& store, const FunctionsFolder& folder,
                                      const std::vector<FunctionRecord>& functions,
                                      const std::set<std::string>& managed, AccessLog& log,
                                      WrittenFunctions* written) {
  StartPlan plan;
  for (const auto& function : functions) {
    if (written) {
      auto taken = planUnchanged(*written, folder, function, managed, plan);
      if (!taken) return std::unexpected(taken.error());
      if (*taken) continue;
    }
    Laid laid;
    auto servable = layOutStored(store, function, laid, log);
    if (!servable) return std::unexpected(servable.error());
    if (!*servable) continue;
    const bool isManaged = managed.contains(function.slug);
    // Settled before the shared files are taken, so a function left out because of a foreign
    // folder adds nothing to the shared folder either.
    if (!isManaged) {
      auto taken = folder.occupied(function.slug);
      if (!taken) return std::unexpected(taken.error());
      if (*taken) {
        log.note("functions folder: " + inQuotes(function.slug) +
                 " left out: its folder was not written by zolvi-instance");
        continue;
      }
    }
    for (const auto& file : laid.layout.shared) plan.shared[file.path] = file.content;
    plan.functions.push_back({&function, isManaged, false});
  }
  return plan;
}

// Writes the function's folder unless it holds its files already; returns
// the identity of the folder, as recorded.
platform::Result<std::int64_t> writeFunctionFolder(Store& store, FunctionsFolder& folder,
                                                   const FunctionRecord& function, bool managed,
                                                   const Laid& laid, AccessLog& log) {
  // An unmanaged function skips the comparison, because planStart has already found its place
  // unoccupied.
  if (managed) {
    auto same = folder.holds(function.slug, laid.layout.own);
    if (!same) return std::unexpected(same.error());
    // The identity is recorded even though nothing was written: an earlier attempt may have
    // published the folder and failed before recording it. With the old identity still on record,
    // removeManaged would take the folder for someone else's.
    if (*same) return recordIdentity(store, folder, function.slug);
  }
  if (auto published = folder.publish(function.slug, laid.layout.own); !published) {
    return std::unexpected(published.error());
  }
  log.note("functions folder: " + inQuotes(function.slug) + " written, version " +
           std::to_string(function.version));
  if (auto set = store.setFolderManaged(function.slug, true); !set) {
    return std::unexpected(set.error());
  }
  return recordIdentity(store, folder, function.slug);
}

platform::Result<void> writeStartFunction(Store& store, FunctionsFolder& folder,
                                          const FunctionRecord& function, bool managed,
                                          AccessLog& log, WrittenFunctions* written) {
  Laid laid;
  auto servable = layOutStored(store, function, laid, log);
  if (!servable) return std::unexpected(servable.error());
  // A function that can no longer be laid out at this second reading is skipped, not counted as a
  // failure.
  if (!*servable) return {};
  auto identity = writeFunctionFolder(store, folder, function, managed, laid, log);
  if (!identity) return std::unexpected(identity.error());
  // Recorded last, once the folder and its identity are settled. A function that fails earlier has
  // no entry, so the next pass given `written` reads it in full.
  if (written) {
    WrittenFunction record{function.id, function.version, function.updatedAt, *identity, {}};
    for (const auto& file : laid.layout.shared) record.shared.emplace(file.path, file.content);
    (*written)[function.slug] = std::move(record);
  }
  return {};
}

// `change` as far as it got, ended by `outcome` for `error`.
FolderChange failedChange(FolderChange change, FolderChange::Outcome outcome,
                          const platform::Error& error) {
  change.outcome = outcome;
  change.error = error;
  return change;
}

}  // namespace

std::vector<UploadedName> uploadedNames(const std::vector<UploadedFile>& files) {
  std::vector<UploadedName> names;
  names.reserve(files.size());
  for (const auto& file : files) names.push_back({file.name, file.content});
  return names;
}

std::string sharedChangeNote(const std::string& slug, const std::vector<std::string>& paths) {
  return "functions folder: deploy of " + inQuotes(slug) + " changed " + joinedShared(paths);
}

platform::Result<void> reconcileFunctionsFolder(Store& store, FunctionsFolder& folder,
                                                AccessLog& log, std::string_view occasion,
                                                WrittenFunctions* written) {
  // Errors from here up to the shared files end the pass at once, before a function folder is
  // written or removed.
  auto functions = store.listFunctions();
  if (!functions) return std::unexpected(functions.error());
  auto managedList = store.managedFolders();
  if (!managedList) return std::unexpected(managedList.error());
  const std::set<std::string> managed(managedList->begin(), managedList->end());
  // Update times 30, 10, 20 are handled as 10, 20, 30, so the shared files of the deploy at 30
  // win. The stable sort keeps functions with equal times in the order the store listed them.
  std::stable_sort(
      functions->begin(), functions->end(),
      [](const FunctionRecord& a, const FunctionRecord& b) { return a.updatedAt < b.updatedAt; });
  auto plan = planStart(store, folder, *functions, managed, log, written);
  if (!plan) return std::unexpected(plan.error());

  // Shared files first, each written once: the functions may import them.
  std::vector<PlacedFile> shared;
  for (const auto& [path, content] : plan->shared) shared.push_back({path, content});
  auto changed = folder.writeShared(shared);
  if (!changed) return std::unexpected(changed.error());
  if (!changed->empty()) {
    log.note("functions folder: " + std::string(occasion) + " changed " + joinedShared(*changed));
  }
  // One function that cannot be written (its files fill the disk) keeps
  // none of the others from being written; the pass fails with the first.
  platform::Result<void> passed;
  // `passed` starts out as success and takes the first error; later ones are dropped. If the
  // second and fourth functions fail, the pass reports the second.
  const auto keepFirst = [&passed](platform::Result<void> step) {
    if (!step && passed) passed = std::move(step);
  };
  for (const auto& [function, isManaged, unchanged] : plan->functions) {
    if (unchanged) continue;
    auto done = writeStartFunction(store, folder, *function, isManaged, log, written);
    if (!done) {
      done = std::unexpected(platform::wrapError(
          "cannot write the function " + inQuotes(function->slug), done.error()));
    }
    keepFirst(std::move(done));
  }

  // Built from the full list and not from the plan: a function the plan left out is still stored,
  // so its managed folder must not be removed below.
  std::set<std::string> stored;
  for (const auto& function : *functions) stored.insert(function.slug);
  if (written) {
    std::erase_if(*written, [&](const auto& known) { return !stored.contains(known.first); });
  }
  for (const auto& slug : managed) {
    if (stored.contains(slug)) continue;
    // A check that fails counts as occupied, both here and after the removal. The note therefore
    // appears only if the folder is found gone afterwards, and not when removeManaged spared it.
    const bool present = folder.occupied(slug).value_or(true);
    auto removed = removeManaged(store, folder, slug, log);
    if (removed && present && !folder.occupied(slug).value_or(true)) {
      log.note("functions folder: " + inQuotes(slug) +
               " removed: the function is no longer stored");
    }
    keepFirst(std::move(removed));
  }
  return passed;
}

FolderProjection::~FolderProjection() {
  {
    // The flag is set under the mutex so that the thread cannot miss it between testing its
    // condition and going to sleep. The lock is released before the join, because the thread needs
    // it to leave its wait. A pass already running is finished first.
    std::lock_guard lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (resync_.joinable()) resync_.join();
}

FolderChange FolderProjection::deploy(const DeployRequest& request, const FunctionLayout& layout) {
  using Outcome = FolderChange::Outcome;
  std::lock_guard lock(changes_);
  FolderChange change;
  // This moves `change` away, so use it only in a return. Whatever was filled in before, such as
  // `deployed`, travels with the failure.
  const auto failed = [&change](Outcome outcome, const platform::Error& error) {
    return failedChange(std::move(change), outcome, error);
  };
  // Refusals first, while nothing is stored.
  auto managed = store_.folderManaged(request.slug);
  if (!managed) return failed(Outcome::kStorageFailed, managed.error());
  if (!*managed) {
    auto taken = folder_.occupied(request.slug);
    if (!taken) return failed(Outcome::kUnwritable, taken.error());
    if (*taken) {
      return failed(Outcome::kUnmanaged, platform::Error{"the folder " + inQuotes(request.slug) +
                                                         " was not written by zolvi-instance"});
    }
  }
  if (auto writable = folder_.checkShared(layout.shared); !writable) {
    return failed(Outcome::kUnwritable, writable.error());
  }
  // From here on the deploy stands. Later failures are reported as kProjectionFailed and left for
  // a pass to make good, not rolled back.
  auto stored = store_.deploy(request, /*manageFolder=*/true);
  if (!stored) return failed(Outcome::kStorageFailed, stored.error());
  change.deployed = std::move(*stored);

  // Shared files first: the new version may import what they add.
  auto shared = folder_.writeShared(layout.shared);
  platform::Result<void> written = shared ? folder_.publish(request.slug, layout.own)
                                          : platform::Result<void>(std::unexpected(shared.error()));
  if (written) {
    auto identity = recordIdentity(store_, folder_, request.slug);
    if (!identity) written = std::unexpected(identity.error());
  }
  // Filled in even when publishing the folder failed, since the shared files have changed by then
  // and the caller can still report them.
  if (shared) change.sharedChanged = std::move(*shared);
  if (!written) {
    retrySoon();
    return failed(Outcome::kProjectionFailed, written.error());
  }
  return change;
}

FolderChange FolderProjection::remove(const std::string& slug) {
  using Outcome = FolderChange::Outcome;
  std::lock_guard lock(changes_);
  FolderChange change;
  const auto failed = [&change](Outcome outcome, const platform::Error& error) {
    return failedChange(std::move(change), outcome, error);
  };
  // Read before the delete, so that a failure here leaves the function stored.
  auto managed = store_.folderManaged(slug);
  if (!managed) return failed(Outcome::kStorageFailed, managed.error());
  // The folder's record outlives the function until the folder is gone.
  auto deleted = store_.deleteFunction(slug);
  if (!deleted) return failed(Outcome::kStorageFailed, deleted.error());
  if (!*deleted) {
    change.outcome = Outcome::kNotFound;
    return change;
  }
  if (!*managed) return change;  // only a folder the instance wrote goes with the function
  auto removed = removeManaged(store_, folder_, slug, log_);
  if (!removed) {
    retrySoon();
    return failed(Outcome::kProjectionFailed, removed.error());
  }
  return change;
}

platform::Result<void> FolderProjection::reconcile(std::string_view occasion) {
  std::lock_guard lock(changes_);
  // The folder removed or replaced since: every function is written anew.
  auto reopened = folder_.reopenIfReplaced();
  if (!reopened) return std::unexpected(reopened.error());
  if (*reopened) log_.note("functions folder: " + folder_.path() + " was replaced; opened again");
  // No `written` is passed, so the pass reads the stored files of each function and compares
  // managed folders with them.
  return reconcileFunctionsFolder(store_, folder_, log_, occasion);
}

// Callers may hold changes_, as deploy and remove do. Several calls before the thread reacts merge
// into one retry, and a call made before the thread starts is kept in the flag and shortens its
// first wait.
void FolderProjection::retrySoon() {
  {
    std::lock_guard lock(wakeMutex_);
    retry_ = true;
  }
  wake_.notify_all();
}

void FolderProjection::resyncEvery(std::chrono::milliseconds period,
                                   std::chrono::milliseconds retryDelay) {
  // A second call changes nothing: the first period and delay stay in force.
  if (resync_.joinable()) return;
  resync_ = std::thread([this, period, retryDelay] { resyncLoop(period, retryDelay); });
}

// With a period of 60 s and a retry delay of 1 s, a quiet loop runs a pass after each 60 s wait.
// If a deploy fails 20 s into a wait, the thread wakes, goes round once, waits 1 s and runs the
// pass at about 21 s. A period shorter than the delay caps it.
void FolderProjection::resyncLoop(std::chrono::milliseconds period,
                                  std::chrono::milliseconds retryDelay) {
  std::unique_lock lock(wakeMutex_);
  while (!stopping_) {
    // A retry waits a little, so that a step that keeps failing (a full
    // disk) is not hammered; a pass that fails waits the whole period.
    const auto delay = retry_ ? std::min(period, retryDelay) : period;
    // The wait ends early only when retry_ differs from this value, so further failures during a
    // retry delay neither cut it short nor extend it.
    const bool retrying = retry_;
    wake_.wait_for(lock, delay, [&] { return stopping_ || retry_ != retrying; });
    if (stopping_) return;
    if (retry_ && !retrying) continue;  // woken for a retry: wait its delay
    // Cleared before the pass, so a retry requested while it runs survives for the next turn.
    retry_ = false;
    // The pass must run without wakeMutex_: it takes changes_, while a failing deploy holds
    // changes_ and asks for wakeMutex_ in retrySoon. Holding both here could deadlock.
    lock.unlock();
    if (auto passed = reconcile("a resync"); !passed) {
      log_.problem("functions folder: the resync failed, the next one retries: " +
                   passed.error().message);
    }
    lock.lock();
  }
}

platform::Result<void> adoptSecretsFromFile(Store& store, const SecretsFile& secrets,
                                            AccessLog& log) {
  auto entries = secrets.ownEntries();
  if (!entries) return std::unexpected(entries.error());
  auto stored = store.listSecrets();
  if (!stored) return std::unexpected(stored.error());
  std::map<std::string, std::string> digests;
  for (auto& secret : *stored) digests.emplace(std::move(secret.name), std::move(secret.digest));
  const auto now = formatTimestamp(store.now());
  std::vector<SecretRecord> adopted;
  std::string names;
  for (const auto& [name, value] : *entries) {
    auto digest = sha256Hex(value);
    const auto known = digests.find(name);
    // Skips a secret whose digest matches; a new name or a different digest is adopted. If the
    // file holds A and B and the store has the right digest for A alone, just B is stored.
    if (known != digests.end() && known->second == digest) continue;
    if (!names.empty()) names += ", ";
    names += name;
    adopted.push_back(SecretRecord{name, std::move(digest), now});
  }
  if (adopted.empty()) return {};
  if (auto saved = store.putSecrets(adopted); !saved) return saved;
  // Logged after the store accepted the records, and with names only, so that no value reaches the
  // log.
  log.note("secrets file: the store took in the values of " + secrets.path() + " for: " + names);
  return {};
}

platform::Result<void> reportSecretsWithoutValues(Store& store, const SecretsFile& secrets,
                                                  AccessLog& log) {
  auto stored = store.listSecrets();
  if (!stored) return std::unexpected(stored.error());
  auto inFile = secrets.names();
  if (!inFile) return std::unexpected(inFile.error());
  const std::set<std::string> present(inFile->begin(), inFile->end());
  std::string missing;
  for (const auto& secret : *stored) {
    // The reverse check of adoptSecretsFromFile: with A, B and C stored and only A in the file,
    // the note lists "B, C". Neither the store nor the file is changed.
    if (present.contains(secret.name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += secret.name;
  }
  if (!missing.empty()) {
    log.note("secrets file: stored without a value, so missing from " + secrets.path() +
             " until set again: " + missing);
  }
  return {};
}

}  // namespace zolvi::instance
