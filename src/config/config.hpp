#pragma once

// Resolves the API key and URL of one instance from the environment, the
// command line and a `.env` file in the working directory, in that order.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/config.hpp"
#include "platform/environment.hpp"
#include "platform/error.hpp"

namespace zolvi::config {

using EnvValues = std::map<std::string, std::string>;

// The largest NAME=VALUE file read (`.env`, a secrets env-file): far more than
// any needs, and a bound on what a mistaken one (a link to a log) can cost.
constexpr std::size_t kMaxEnvFileBytes = std::size_t{1} << 20;

// Where a setting's value came from.
enum class Source { kNone, kEnvironment, kFlag, kFile };

struct ResolvedSetting {
  std::string value;
  Source source = Source::kNone;
};

// A setting as its three sources give it.
struct SettingInput {
  std::string variable;  // SUPABASE_API_KEY
  std::string flag;      // --key, as the warnings name it
  std::string flagValue;
  ResolvedSetting resolved;
};

// The settings and the warning lines about how they were found, one line of
// text each (without the log's stamp or a line break), in the order they are
// to be shown, for the caller to write through its logger.
struct Resolution {
  model::Config config;
  std::vector<std::string> warnings;
};

// `key` and `url` are the raw values of --key and --url, possibly empty;
// `env` gives the variables and the working directory that holds `.env`.
// Each setting is resolved on its own. The warnings say where a flag lost to
// the environment, and, when the URL comes from `.env` and the key from
// elsewhere, where the key comes from and the host and port it is sent to
// (never a value): a `.env` in a cloned folder would otherwise receive the
// user's key unseen.
platform::Result<Resolution> Resolve(const std::string& key, const std::string& url,
                                     const platform::Environment& env);

// The settings of Resolve without its warnings.
platform::Result<model::Config> Load(const std::string& key, const std::string& url,
                                     const platform::Environment& env);

// Each check of the way the settings were found adds its lines here: a flag
// that was typed but lost to a different value of the environment, which
// keeps winning (scripts rely on that order), is said, never its value.
std::vector<std::string> settingsWarnings(const SettingInput& key, const SettingInput& url);

// Every NAME=VALUE entry of the file. A file that cannot be read, is not a
// regular file (a FIFO, a device) or is larger than 1 MiB gives no entries.
EnvValues loadEnvFile(const std::string& path);

// The entries of a settings file's text: one NAME=VALUE per line, both sides
// trimmed, split at the first "="; blank lines, lines starting with "#" and
// lines without "=" are skipped, and a later entry replaces an earlier one.
// A UTF-8 byte order mark at the start (editors on Windows write one) is no
// part of the first line.
EnvValues parseEnvText(std::string_view text);

// The environment variable if set and non-empty, else the flag value if
// non-empty, else the file's entry if present, else empty.
std::string getEnvVar(const std::string& name, const std::string& flagValue,
                      const EnvValues& fileValues, const platform::Environment& env);
// The same, with the source that gave the value.
ResolvedSetting resolveSetting(const std::string& name, const std::string& flagValue,
                               const EnvValues& fileValues, const platform::Environment& env);

}  // namespace zolvi::config
