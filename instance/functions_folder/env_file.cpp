/*
 * Turns a name and value into one line of the secrets file and reads such text back into entries.
 * Reading cuts the text at its line breaks, splits each entry at the first "=", and lets the
 * value's first character choose the double-quoted, single-quoted or unquoted reader. Writing
 * picks the quotes from the characters in the value, and the quoted readers undo exactly that. The
 * checks on names and values serve reading too, and no state is kept between calls.
 */
#include "instance/functions_folder/env_file.hpp"

#include <algorithm>
#include <unordered_set>

namespace zolvi::instance {
namespace {

// Ranges instead of isalpha, which depends on the locale and is undefined for a negative char.
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Also drops "\r", so the CRLF line ends of a hand-edited file never become part of an unquoted
// value.
std::string_view trimRight(std::string_view text) {
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "$$" is how compose writes a plain "$" outside single quotes.
std::string collapseDollars(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // One "$" is kept and its twin skipped, so pairs count from the left: "a$$b" gives "a$b" and
    // "$$$" gives "$$".
    out.push_back(text[i]);
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '$') ++i;
  }
  return out;
}

// What compose makes of the escape "\c" inside double quotes.
std::string unescaped(char c) {
  switch (c) {
    case '\\':
    case '"':
    case '$':
      return {c};
    case 'n':
      return "\n";
    case 't':
      return "\t";
    case 'r':
      return "\r";
    default:
      return std::string{'\\', c};  // not an escape: both stay
  }
}

// Only blanks or a comment may follow a closing quote.
bool restIsEmpty(std::string_view rest) {
  rest = trimLeft(trimRight(rest));
  return rest.empty() || rest.front() == '#';
}

platform::Result<std::string> readDoubleQuoted(std::string_view text) {
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    // Must come before the quote test, so that an escaped quote cannot close the value: "a\"b"
    // reads as a"b. A backslash at the very end has nothing to escape and ends in the error below.
    if (c == '\\' && i + 1 < text.size()) {
      value += unescaped(text[++i]);
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
      value.push_back('$');
      ++i;
    } else if (c == '"') {
      if (!restIsEmpty(text.substr(i + 1))) return platform::fail("text after the closing quote");
      return value;
    } else {
      value.push_back(c);
    }
  }
  return platform::fail("the double-quoted value is not closed on its line");
}

platform::Result<std::string> readSingleQuoted(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    // A quote right after a backslash does not close the value, and that backslash stays in it.
    // Starting at 1 keeps text[i - 1] valid.
    if (text[i] != '\'' || text[i - 1] == '\\') continue;
    if (!restIsEmpty(text.substr(i + 1))) return platform::fail("text after the closing quote");
    return std::string(text.substr(1, i - 1));
  }
  return platform::fail("the single-quoted value is not closed on its line");
}

platform::Result<std::string> readValue(std::string_view text) {
  text = trimLeft(text);
  if (text.starts_with('"')) return readDoubleQuoted(text);
  if (text.starts_with('\'')) return readSingleQuoted(text);
  // Only a space before "#" starts a comment, so a#b stays whole. Without one, npos makes substr
  // take everything.
  const auto comment = text.find(" #");
  return collapseDollars(trimRight(text.substr(0, comment)));
}

}  // namespace

std::string envNameRefusal(std::string_view name) {
  if (!name.empty() && isNameStart(name.front()) &&
      std::all_of(name.begin(), name.end(), isNameChar)) {
    return {};
  }
  return "the secret name \"" + std::string(name) +
         "\" cannot be written to the secrets file: use ASCII letters, digits and \"_\", not "
         "starting with a digit";
}

std::string envValueRefusal(std::string_view name, std::string_view value) {
  // The length 3 is given because a plain C string would end at the NUL and leave it unsearched.
  if (value.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos) return {};
  return "the value of the secret \"" + std::string(name) +
         "\" holds a line break or a NUL byte, which the secrets file cannot hold";
}

std::string formatEnvLine(std::string_view name, std::string_view value) {
  std::string line(name);
  // A backslash rules out single quotes as well: at the end of the value it would keep the closing
  // quote from closing. So a$b becomes 'a$b', while it's $5 becomes "it's \$5".
  if (value.find_first_of("'\\") == std::string_view::npos) {
    line.append("='").append(value).append("'\n");
    return line;
  }
  line.append("=\"");
  for (const char c : value) {
    if (c == '\\' || c == '"' || c == '$') line.push_back('\\');
    line.push_back(c);
  }
  line.append("\"\n");
  return line;
}

platform::Result<std::vector<EnvLine>> parseEnvLines(std::string_view text) {
  std::vector<EnvLine> lines;
  // Views into the caller's text, which stay valid while `text` itself is shortened.
  std::unordered_set<std::string_view> names;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    // Keeps the line break, so the lines' texts joined in order give the file back byte for byte.
    const auto whole = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    auto line = trimLeft(text.substr(0, end));
    text.remove_prefix(whole.size());
    lines.push_back(EnvLine{whole, std::nullopt});
    if (trimRight(line).empty() || line.starts_with('#')) continue;
    const auto failed = [&](std::string_view why) {
      return platform::fail("line " + std::to_string(number) + ": " + std::string(why));
    };
    // The blank is required: "exported=1" and "export=1" are entries with those names.
    if (line.starts_with("export") && line.size() > 6 && isBlank(line[6])) {
      line = trimLeft(line.substr(6));
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return failed("no \"=\"");
    const auto name = trimRight(line.substr(0, equals));
    if (!envNameRefusal(name).empty()) return failed("not a variable name");
    auto value = readValue(line.substr(equals + 1));
    if (!value) return failed(value.error().message);
    // Such a value could not be written back as one line, and compose takes
    // the last of two lines of one name while an update would change the first.
    if (!envValueRefusal(name, *value).empty()) return failed("a line break or NUL in the value");
    if (!names.insert(name).second) return failed("a second line of the name");
    lines.back().entry = EnvEntry(std::string(name), std::move(*value));
  }
  return lines;
}

platform::Result<std::vector<EnvEntry>> parseEnvFile(std::string_view text) {
  auto lines = parseEnvLines(text);
  if (!lines) return std::unexpected(lines.error());
  std::vector<EnvEntry> entries;
  for (auto& line : *lines) {
    if (line.entry) entries.push_back(std::move(*line.entry));
  }
  return entries;
}

}  // namespace zolvi::instance
