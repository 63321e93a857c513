#pragma once

// The env file that holds the values of the function secrets, for the edge
// runtime's container (compose's `env_file:`). Every change reads it,
// changes the lines of the names it sets or unsets and writes it back whole,
// mode 0600, to a temporary file that is renamed over it; every other line
// (comments, blank lines, values written by hand such as
// `DB_URL=postgres://${DB_HOST}/app`) stays byte for byte. A change costs time
// in proportion to the file and the change.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instance/functions_folder/env_file.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

class SecretsFile {
 public:
  // Creates the file empty (mode 0600) when it is missing, since compose
  // refuses to start a service whose env_file is missing, and checks that it
  // can be read; its folder must exist.
  static platform::Result<std::unique_ptr<SecretsFile>> open(const std::string& path);

  const std::string& path() const { return path_; }

  // The entries the file holds now, in its order.
  platform::Result<std::vector<EnvEntry>> entries() const;
  // Those of them on lines the instance wrote (not by hand).
  platform::Result<std::vector<EnvEntry>> ownEntries() const;
  // The names the file holds now, in its order.
  platform::Result<std::vector<std::string>> names() const;
  // Sets (adds or replaces in place) and removes entries in one rewrite.
  // Returns the names set whose lines had been written by hand: the
  // instance's line takes their place.
  platform::Result<std::vector<std::string>> update(const std::vector<EnvEntry>& set,
                                                    const std::vector<std::string>& unset);

 private:
  explicit SecretsFile(std::string path) : path_(std::move(path)) {}
  platform::Result<std::vector<EnvEntry>> read(bool ownOnly = false) const;
  platform::Result<std::string> readText() const;
  platform::Result<void> createIfMissing() const;

  std::string path_;
  mutable std::mutex mutex_;  // one rewrite at a time
};

}  // namespace zolvi::instance
