#include "config/config.hpp"

#include <optional>
#include <string_view>
#include <utility>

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

ResolvedSetting resolveSetting(const std::string& name, const std::string& flagValue,
                               const EnvValues& fileValues, const platform::Environment& env) {
  if (auto value = env.get(name); value && !value->empty()) {
    return {std::move(*value), Source::kEnvironment};
  }
  if (!flagValue.empty()) return {flagValue, Source::kFlag};
  if (auto found = fileValues.find(name); found != fileValues.end()) {
    return {found->second, Source::kFile};
  }
  return {};
}

std::string getEnvVar(const std::string& name, const std::string& flagValue,
                      const EnvValues& fileValues, const platform::Environment& env) {
  return resolveSetting(name, flagValue, fileValues, env).value;
}

std::vector<std::string> settingsWarnings(const SettingInput& key, const SettingInput& url) {
  std::vector<std::string> warnings;
  for (const SettingInput* setting : {&url, &key}) {
    if (setting->resolved.source == Source::kEnvironment && !setting->flagValue.empty() &&
        setting->flagValue != setting->resolved.value) {
      warnings.push_back("Warning: " + setting->variable + " from the environment is used, not " +
                         setting->flag);
    }
  }
  // A .env in a cloned folder would otherwise receive the user's key unseen.
  if (url.resolved.source == Source::kFile && key.resolved.source != Source::kFile) {
    warnings.push_back(
        "Warning: the URL comes from .env (" + destinationOf(url.resolved.value) + "); the key " +
        (key.resolved.source == Source::kFlag ? "from --key" : "from the environment") +
        " is sent there");
  }
  return warnings;
}

platform::Result<Resolution> Resolve(const std::string& key, const std::string& url,
                                     const platform::Environment& env) {
  const EnvValues fileValues = loadEnvFile(env.resolve(".env"));
  SettingInput keyInput{"SUPABASE_API_KEY", "--key", key,
                        resolveSetting("SUPABASE_API_KEY", key, fileValues, env)};
  SettingInput urlInput{"SUPABASE_API_URL", "--url", url,
                        resolveSetting("SUPABASE_API_URL", url, fileValues, env)};
  if (keyInput.resolved.value.empty()) return platform::fail(std::string(kMissingKey));
  if (urlInput.resolved.value.empty()) return platform::fail(std::string(kMissingUrl));
  Resolution resolution{{}, settingsWarnings(keyInput, urlInput)};
  resolution.config = {std::move(keyInput.resolved.value), std::move(urlInput.resolved.value)};
  return resolution;
}

platform::Result<model::Config> Load(const std::string& key, const std::string& url,
                                     const platform::Environment& env) {
  auto resolution = PLATFORM_TRY(Resolve(key, url, env));
  return std::move(resolution.config);
}

}  // namespace zolvi::config
