#pragma once

// Just enough roff for pages whose body is the program's own help screens,
// shown as they are in literal blocks.

#include <string>
#include <string_view>

namespace packaging {

// `text` as roff input that prints it unchanged: backslashes escaped, and a
// line that starts with "." or "'" kept from being read as a request.
inline std::string roffEscape(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";  // a real minus, so that a searched option is found
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// The same, as whole lines.
inline std::string roffLiteral(std::string_view text) {
  std::string out = roffEscape(text);
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// A literal block: no filling, no adjusting, lines as they are.
inline std::string roffBlock(std::string_view text) {
  return ".nf\n" + roffLiteral(text) + ".fi\n";
}

// The title line of a section-1 page.
inline std::string roffTitle(std::string_view name, std::string_view date,
                             std::string_view version) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ".TH " + roffEscape(upper) + " 1 \"" + std::string(date) + "\" \"" + roffEscape(name) +
         " " + std::string(version) + "\" \"User Commands\"\n";
}

}  // namespace packaging
