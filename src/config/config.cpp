#include "config/config.hpp"

#include <optional>
#include <string_view>

#include "platform/fs/read_file.hpp"
#include "platform/http/client.hpp"
#include "platform/text/assignments.hpp"

namespace zolvi::config {
namespace {

constexpr std::string_view kMissingKey =
    "必须设置 API Key\n"
    "可以通过以下方式设置:\n"
    "1. 环境变量: export SUPABASE_API_KEY=xxx\n"
    "2. .env 文件: SUPABASE_API_KEY=xxx\n"
    "3. 命令行参数: -key xxx";

constexpr std::string_view kMissingUrl =
    "必须设置 API URL\n"
    "可以通过以下方式设置:\n"
    "1. 环境变量: export SUPABASE_API_URL=xxx\n"
    "2. .env 文件: SUPABASE_API_URL=xxx\n"
    "3. 命令行参数: -u xxx";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where a setting's value came from, in getEnvVar's order.
enum class Source { kEnvironment, kFlag, kFile, kNowhere };

Source sourceOf(const std::string& name, const std::string& flagValue, const EnvValues& fileValues,
                const platform::Environment& env) {
  if (auto value = env.get(name); value && !value->empty()) return Source::kEnvironment;
  if (!flagValue.empty()) return Source::kFlag;
  if (fileValues.contains(name)) return Source::kFile;
  return Source::kNowhere;
}

// The host and port the URL reaches, the host as typed; the URL itself when
// it names none that can be read.
std::string destinationOf(const std::string& url) {
  return platform::http::hostAndPort(url).value_or(url);
}

}  // namespace

EnvValues loadEnvFile(const std::string& path) {
  // A file that cannot be read, is no regular file (a FIFO would block, a
  // device never end) or is larger than the bound gives no entries.
  const auto text = platform::fs::readWholeFile(path, kMaxEnvFileBytes);
  if (!text) return {};
  return parseEnvText(*text);
}

EnvValues parseEnvText(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  EnvValues values;
  // A line without "=" is skipped, so the walk never fails.
  (void)platform::text::forEachAssignmentLine(
      text,
      [&](std::size_t /*number*/,
          const std::optional<platform::text::Assignment>& assignment) -> platform::Result<void> {
        if (assignment) values[std::string(assignment->name)] = std::string(assignment->value);
        return {};
      });
  return values;
}

std::string getEnvVar(const std::string& name, const std::string& flagValue,
                      const EnvValues& fileValues, const platform::Environment& env) {
  if (auto value = env.get(name); value && !value->empty()) return std::move(*value);
  if (!flagValue.empty()) return flagValue;
  if (auto found = fileValues.find(name); found != fileValues.end()) return found->second;
  return {};
}

platform::Result<Resolution> Resolve(const std::string& key, const std::string& url,
                                     const platform::Environment& env) {
  const EnvValues fileValues = loadEnvFile(env.resolve(".env"));
  Resolution resolution{{getEnvVar("SUPABASE_API_KEY", key, fileValues, env),
                         getEnvVar("SUPABASE_API_URL", url, fileValues, env)},
                        {}};
  const model::Config& config = resolution.config;
  if (config.APIKey.empty()) return platform::fail(std::string(kMissingKey));
  if (config.APIUrl.empty()) return platform::fail(std::string(kMissingUrl));
  const Source keySource = sourceOf("SUPABASE_API_KEY", key, fileValues, env);
  if (sourceOf("SUPABASE_API_URL", url, fileValues, env) == Source::kFile &&
      keySource != Source::kFile) {
    resolution.warnings.push_back(
        "Warning: the URL comes from .env (" + destinationOf(config.APIUrl) + "); the key " +
        (keySource == Source::kFlag ? "from --key" : "from the environment") + " is sent there");
  }
  return resolution;
}

platform::Result<model::Config> Load(const std::string& key, const std::string& url,
                                     const platform::Environment& env) {
  return PLATFORM_TRY(Resolve(key, url, env)).config;
}

}  // namespace zolvi::config
