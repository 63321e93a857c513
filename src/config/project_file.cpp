#include "config/project_file.hpp"

#include <sys/stat.h>

#include <toml++/toml.h>
#include <cerrno>
#include <string>

#include "platform/fs/read_file.hpp"

namespace zolvi::config {
namespace {

using platform::Result;

// "supabase/config.toml:12:5: " for a place in the file.
std::string placed(const toml::source_region& where) {
  return std::string(kProjectFilePath) + ":" + std::to_string(where.begin.line) + ":" +
         std::to_string(where.begin.column) + ": ";
}

std::unexpected<platform::Error> wrongKind(const toml::node& value, const std::string& key,
                                           std::string_view expected) {
  return platform::fail(placed(value.source()) + key + " must be " + std::string(expected));
}

Result<void> readKey(FunctionSettings& settings, const std::string& qualified, std::string_view key,
                     const toml::node& value) {
  if (key == "verify_jwt" || key == "enabled") {
    const auto flag = value.value_exact<bool>();
    if (!flag) return wrongKind(value, qualified, "true or false");
    (key == "enabled" ? settings.enabled : settings.verifyJwt.emplace()) = *flag;
  } else if (key == "entrypoint") {
    const auto path = value.value_exact<std::string>();
    if (!path) return wrongKind(value, qualified, "a string");
    settings.entrypoint = *path;
  } else if (key == "import_map" || key == "static_files") {
    settings.unapplied.emplace_back(key);
  }
  return {};
}

Result<FunctionSettings> readFunction(const std::string& slug, const toml::node& value) {
  const std::string name = "functions." + slug;
  const toml::table* table = value.as_table();
  if (table == nullptr) return wrongKind(value, name, "a table");
  FunctionSettings settings;
  for (const auto& [key, member] : *table) {
    PLATFORM_TRY(readKey(settings, name + "." + std::string(key.str()), key.str(), member));
  }
  return settings;
}

// toml++ nests a table per part of a dotted key and takes them apart
// recursively, so a key of a few hundred thousand parts overflows the stack;
// real files have a handful. Dots inside quoted strings are not counted,
// numbers' dots are: a bound, not a parser.
constexpr std::size_t kMaxDotsPerLine = 128;

Result<void> checkKeyDepth(std::string_view text) {
  std::size_t line = 1;
  std::size_t dots = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
      if (quote == '"' || quote == '\'') quote = 0;  // a one-line string ends here
    } else if (quote != 0) {
      if (c == '\\' && quote == '"')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '.' && ++dots > kMaxDotsPerLine) {
      return platform::fail(std::string(kProjectFilePath) + ":" + std::to_string(line) +
                            ": more than " + std::to_string(kMaxDotsPerLine) +
                            " dotted parts on one line");
    }
  }
  return {};
}

}  // namespace

FunctionSettings ProjectFile::forFunction(std::string_view slug) const {
  const auto found = functions.find(slug);
  return found == functions.end() ? FunctionSettings{} : found->second;
}

Result<ProjectFile> parseProjectFile(std::string_view text) {
  PLATFORM_TRY(checkKeyDepth(text));
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return platform::fail(placed(error.source()) + std::string(error.description()));
  }
  ProjectFile file;
  const toml::node_view functions = parsed.table()["functions"];
  if (!functions) return file;
  const toml::table* table = functions.as_table();
  if (table == nullptr) return wrongKind(*functions.node(), "functions", "a table");
  for (const auto& [slug, value] : *table) {
    const std::string name(slug.str());
    file.functions.emplace(name, PLATFORM_TRY(readFunction(name, value)));
  }
  return file;
}

Result<ProjectFile> loadProjectFile(const platform::Environment& env) {
  const std::string path = env.resolve(kProjectFilePath);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return ProjectFile{};
  auto text = platform::fs::readWholeFile(path, kMaxProjectFileBytes);
  if (!text) return std::unexpected(platform::wrapError(kProjectFilePath, text.error()));
  return parseProjectFile(*text);
}

}  // namespace zolvi::config
