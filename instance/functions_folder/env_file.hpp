#pragma once

// The `NAME=VALUE` lines of an env file as Docker Compose v2 reads it
// (`env_file:`), for the secrets that the edge runtime's container gets.
//
// What compose does with a value decides how one is written:
// - unquoted, it is cut at " #", trimmed, and `$NAME` / `${NAME}` in it are
//   replaced by variables of compose's own environment;
// - in double quotes, the escapes \\ \" \$ \n \t \r (and a few more) are
//   undone, then `$NAME` is replaced as above (`\$` and `$$` stay `$`);
// - in single quotes, nothing is undone or replaced: the bytes up to the next
//   single quote are the value. Compose does take a backslash right before a
//   quote as escaping it while looking for the closing one.
// So a value without `'` and `\` is written in single quotes, byte for byte;
// any other in double quotes with `\`, `"` and `$` escaped. No form holds a
// line break (compose would read a double-quoted "\n" as one, but the
// instance refuses such values instead of relying on it).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::instance {

using EnvEntry = std::pair<std::string, std::string>;

// Empty when `name` can be a variable of the file; otherwise the reason,
// worded for a 400 answer.
std::string envNameRefusal(std::string_view name);
// Empty when compose would read `value` back unchanged from a line of the
// file (no line break or NUL); otherwise the reason, without the value.
std::string envValueRefusal(std::string_view name, std::string_view value);

// "NAME='value'\n" or "NAME=\"va\\\"lue\"\n"; name and value must have
// passed the checks above.
std::string formatEnvLine(std::string_view name, std::string_view value);

// One line of a file, its line break included, and the entry it holds
// (none for a blank line or a comment).
struct EnvLine {
  std::string_view text;
  std::optional<EnvEntry> entry;
  // Whether the line is exactly what formatEnvLine writes for its entry: a
  // line the instance wrote, rather than one written by hand.
  bool formatted() const { return entry && text == formatEnvLine(entry->first, entry->second); }
};

// Every line of a file, in order; blank lines and comments hold no entry,
// and an "export " in front is skipped. The error names the line, never its
// value. A name's second line is refused. Time in proportion to the text.
platform::Result<std::vector<EnvLine>> parseEnvLines(std::string_view text);

// The entries of a file in the form above, in order.
platform::Result<std::vector<EnvEntry>> parseEnvFile(std::string_view text);

}  // namespace zolvi::instance
