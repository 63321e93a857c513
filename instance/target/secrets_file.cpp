/*
 * Keeps secrets as lines of an env file that is read afresh for each call, so no entries are
 * cached in the object. Opening first makes sure the file exists and then parses it once, so an
 * unreadable file is reported at the start. An update runs read, change in memory and whole-file
 * replacement under one mutex, which the listing calls take too. Files are reached through a
 * descriptor of their folder plus a bare name.
 */
#include "instance/target/secrets_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "instance/target/durable_files.hpp"

namespace zolvi::instance {
namespace {

constexpr mode_t kSecretsMode = 0600;

struct Location {
  std::string folder;
  std::string name;
};

// "secrets.env" gives folder "." and that name, since an empty folder could not be opened; "data/"
// gives an empty name, which createIfMissing and read reject.
Location locate(const std::string& path) {
  const std::filesystem::path file(path);
  const auto folder = file.parent_path().string();
  return {folder.empty() ? "." : folder, file.filename().string()};
}

platform::Result<platform::UniqueFd> openFolder(const std::string& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(platform::systemError("open " + folder, errno));
  return fd;
}

}  // namespace

platform::Result<std::unique_ptr<SecretsFile>> SecretsFile::open(const std::string& path) {
  std::unique_ptr<SecretsFile> file(new SecretsFile(path));
  // Creation comes before the read. Neither takes the mutex, as no other thread can have the
  // object yet.
  if (auto present = file->createIfMissing(); !present) return std::unexpected(present.error());
  if (auto readable = file->read(); !readable) return std::unexpected(readable.error());
  return file;
}

// A compose file's env_file must exist for its service to start, before the
// first secret is set.
platform::Result<void> SecretsFile::createIfMissing() const {
  const auto [folderPath, name] = locate(path_);
  if (name.empty()) return platform::fail("the secrets file " + path_ + " names a folder");
  auto folder = openFolder(folderPath);
  if (!folder) return std::unexpected(folder.error());
  struct stat info {};
  // Without following links, even a dangling link counts as present, so it is not replaced here;
  // read then refuses it.
  if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return {};
  // Only a missing file may be created; after any other error something may be there, and writing
  // an empty file could wipe its secrets.
  if (errno != ENOENT) {
    return std::unexpected(platform::systemError("stat " + path_, errno));
  }
  return durable::replaceFile(folder->get(), name, "", kSecretsMode, path_);
}

// Takes no lock itself: update calls it while holding the mutex, which is not recursive, so
// locking here would deadlock. Callers that share the object lock first.
platform::Result<std::vector<EnvEntry>> SecretsFile::read() const {
  const auto [folderPath, name] = locate(path_);
  if (name.empty()) return platform::fail("the secrets file " + path_ + " names a folder");
  auto folder = openFolder(folderPath);
  if (!folder) return std::unexpected(folder.error());
  // A link or another kind of file would be replaced by a plain file on the
  // first write; the operator has to see that first.
  struct stat info {};
  if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(info.st_mode)) {
    return platform::fail("the secrets file " + path_ + " is not a regular file");
  }
  auto text = durable::readFileIfRegular(folder->get(), name, path_);
  if (!text) return std::unexpected(text.error());
  // No file at this point means no entries, not an error, so update can build the file anew.
  if (!*text) return std::vector<EnvEntry>();
  auto entries = parseEnvFile(**text);
  if (!entries)
    return std::unexpected(platform::wrapError("cannot read " + path_, entries.error()));
  return entries;
}

platform::Result<std::vector<EnvEntry>> SecretsFile::entries() const {
  std::lock_guard lock(mutex_);
  return read();
}

platform::Result<std::vector<std::string>> SecretsFile::names() const {
  std::lock_guard lock(mutex_);
  auto entries = read();
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  for (const auto& entry : *entries) names.push_back(entry.first);
  return names;
}

platform::Result<void> SecretsFile::update(const std::vector<EnvEntry>& set,
                                           const std::vector<std::string>& unset) {
  std::lock_guard lock(mutex_);
  auto entries = read();
  // Stops before anything is written, so a file that cannot be parsed keeps its content.
  if (!entries) return std::unexpected(entries.error());
  for (const auto& [name, value] : set) {
    // An existing entry keeps its place and a new one goes to the end. A name given twice in `set`
    // ends with its last value.
    const auto known = std::find_if(entries->begin(), entries->end(),
                                    [&](const EnvEntry& entry) { return entry.first == name; });
    if (known == entries->end()) {
      entries->emplace_back(name, value);
    } else {
      known->second = value;
    }
  }
  // Runs after the additions, so a name in both lists ends up removed. Names the file lacks are
  // ignored.
  std::erase_if(*entries, [&](const EnvEntry& entry) {
    return std::find(unset.begin(), unset.end(), entry.first) != unset.end();
  });
  std::string text;
  for (const auto& [name, value] : *entries) text += formatEnvLine(name, value);
  const auto [folderPath, name] = locate(path_);
  auto folder = openFolder(folderPath);
  if (!folder) return std::unexpected(folder.error());
  return durable::replaceFile(folder->get(), name, text, kSecretsMode, path_);
}

}  // namespace zolvi::instance
