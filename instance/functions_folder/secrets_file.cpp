/*
 * Keeps secrets in an env file and caches none of them, so an answer reflects what the file held
 * at that moment. Opening creates a missing file and reads it once as a test. Later reads and
 * updates take the mutex, load the text through readText() and parse it into lines; an update
 * edits those lines in memory and replaces the whole file.
 */
#include "instance/functions_folder/secrets_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "instance/functions_folder/durable_files.hpp"

namespace zolvi::instance {
namespace {

constexpr mode_t kSecretsMode = 0600;

struct Location {
  std::string folder;
  std::string name;
};

// Splits the path so that later calls can work relative to an open folder: "conf/app.env" gives
// "conf" and "app.env", a bare "app.env" gives "." and "app.env". A path ending in "/" gives an
// empty name, which createIfMissing() and readText() refuse.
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

// Takes no lock, since no other thread can hold the new object yet. The read must follow the
// creation; its entries are dropped, as it only proves that the file can be parsed.
platform::Result<std::unique_ptr<SecretsFile>> SecretsFile::open(const std::string& path) {
  std::unique_ptr<SecretsFile> file(new SecretsFile(path));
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
  // Anything of that name counts as present, even a dangling link, and is left alone; the read
  // that follows in open() judges its kind.
  if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return {};
  // Only ENOENT proves that the file is missing. After another error it may exist, and writing an
  // empty one could wipe its secrets.
  if (errno != ENOENT) {
    return std::unexpected(platform::systemError("stat " + path_, errno));
  }
  return durable::replaceFile(folder->get(), name, "", kSecretsMode, path_);
}

platform::Result<std::string> SecretsFile::readText() const {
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
  // No text counts as an empty file, so update() can still write a new one.
  return text->value_or("");
}

// Expects the caller to hold the mutex once the object is shared; locking here would deadlock, as
// std::mutex is not recursive.
platform::Result<std::vector<EnvEntry>> SecretsFile::read(bool ownOnly) const {
  auto text = readText();
  if (!text) return std::unexpected(text.error());
  auto lines = parseEnvLines(*text);
  if (!lines) return std::unexpected(platform::wrapError("cannot read " + path_, lines.error()));
  std::vector<EnvEntry> entries;
  for (auto& line : *lines) {
    // Lines without an entry are skipped here, while update() keeps them.
    if (line.entry && (!ownOnly || line.formatted())) entries.push_back(std::move(*line.entry));
  }
  return entries;
}

platform::Result<std::vector<EnvEntry>> SecretsFile::entries() const {
  std::lock_guard lock(mutex_);
  return read();
}

platform::Result<std::vector<EnvEntry>> SecretsFile::ownEntries() const {
  std::lock_guard lock(mutex_);
  return read(/*ownOnly=*/true);
}

platform::Result<std::vector<std::string>> SecretsFile::names() const {
  std::lock_guard lock(mutex_);
  auto entries = read();
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& entry : *entries) names.push_back(std::move(entry.first));
  return names;
}

platform::Result<std::vector<std::string>> SecretsFile::update(
    const std::vector<EnvEntry>& set, const std::vector<std::string>& unset) {
  // Held from the read to the write: two updates that overlapped would start from the same text,
  // and the later write would undo the earlier one.
  std::lock_guard lock(mutex_);
  auto text = readText();
  if (!text) return std::unexpected(text.error());
  auto lines = parseEnvLines(*text);
  if (!lines) return std::unexpected(platform::wrapError("cannot read " + path_, lines.error()));

  // The new file line by line; an empty string is a line removed (a line
  // read always holds something).
  std::vector<std::string> out;
  out.reserve(lines->size() + set.size());
  // Maps a name to its index in `out`. The indexes stay valid because lines are appended or
  // emptied, not erased.
  std::unordered_map<std::string, std::size_t> lineOf;
  std::unordered_set<std::string> byHand;
  for (const auto& line : *lines) {
    if (line.entry) {
      lineOf.emplace(line.entry->first, out.size());
      if (!line.formatted()) byHand.insert(line.entry->first);
    }
    out.emplace_back(line.text);
  }
  // Without this, an entry appended after a last line "A=1" that lacks its newline would run on as
  // "A=1B=2".
  if (!out.empty() && !out.back().ends_with('\n')) out.back() += '\n';
  std::vector<std::string> takenOver;
  for (const auto& [name, value] : set) {
    const auto known = lineOf.find(name);
    if (known == lineOf.end()) {
      // Recorded at once, so a name given twice in `set` overwrites its own new line and the last
      // value wins.
      lineOf.emplace(name, out.size());
      out.push_back(formatEnvLine(name, value));
      continue;
    }
    out[known->second] = formatEnvLine(name, value);
    // Erasing the name reports it once, even when `set` repeats it.
    if (byHand.erase(name) > 0) takenOver.push_back(name);
  }
  // Runs after the sets, so a name in both lists ends up removed. Unknown or repeated names are
  // passed over.
  for (const auto& name : unset) {
    const auto known = lineOf.find(name);
    if (known == lineOf.end()) continue;
    out[known->second].clear();
    lineOf.erase(known);
  }
  std::string written;
  written.reserve(text->size());
  for (const auto& line : out) written += line;
  // The name needs no check for being empty, as readText() has already refused that.
  const auto [folderPath, name] = locate(path_);
  auto folder = openFolder(folderPath);
  if (!folder) return std::unexpected(folder.error());
  if (auto replaced = durable::replaceFile(folder->get(), name, written, kSecretsMode, path_);
      !replaced) {
    return std::unexpected(replaced.error());
  }
  return takenOver;
}

}  // namespace zolvi::instance
