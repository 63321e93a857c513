#pragma once

// The env file that holds the values of the function secrets, for the edge
// runtime's container (compose's `env_file:`). The instance owns the file:
// every change reads it, applies the change and writes it back whole, mode
// 0600, to a temporary file that is renamed over it.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instance/target/env_file.hpp"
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
  // The names the file holds now, in its order.
  platform::Result<std::vector<std::string>> names() const;
  // Sets (adds or replaces in place) and removes entries in one rewrite.
  platform::Result<void> update(const std::vector<EnvEntry>& set,
                                const std::vector<std::string>& unset);

 private:
  explicit SecretsFile(std::string path) : path_(std::move(path)) {}
  platform::Result<std::vector<EnvEntry>> read() const;
  platform::Result<void> createIfMissing() const;

  std::string path_;
  mutable std::mutex mutex_;  // one rewrite at a time
};

}  // namespace zolvi::instance
