#include "platform/url/url_path.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/host.hpp"
#include "platform/url/percent.hpp"

namespace platform::url {
namespace {

constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

bool isSpecialScheme(std::string_view scheme) {
  return std::ranges::find(kSpecialSchemes, scheme) != std::end(kSpecialSchemes);
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) {
  return text::isAlphanumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The input as the parser reads it: leading and trailing C0 controls and
// spaces cut off, tabs and line breaks taken out wherever they are, and bytes
// that are no UTF-8 read as U+FFFD, as a JavaScript string would hold them.
std::string prepare(std::string_view input) {
  auto isC0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && isC0OrSpace(input.front())) input.remove_prefix(1);
  while (!input.empty() && isC0OrSpace(input.back())) input.remove_suffix(1);
  std::string prepared;
  prepared.reserve(input.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  for (std::size_t pos = 0; pos < input.size();) {
    const std::size_t length = text::validSequenceLength(bytes + pos, input.size() - pos);
    if (length == 0) {
      prepared += "\xEF\xBF\xBD";
      ++pos;
      continue;
    }
    const char c = input[pos];
    if (c != '\t' && c != '\n' && c != '\r') prepared.append(input.substr(pos, length));
    pos += length;
  }
  return prepared;
}

// "c:" or "c|": a letter and a colon or bar.
bool isWindowsDriveLetter(std::string_view text) {
  return text.size() == 2 && isAsciiAlpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool isSingleDotSegment(std::string_view segment) {
  return segment == "." || text::equalsIgnoreCase(segment, "%2e");
}

bool isDoubleDotSegment(std::string_view segment) {
  return segment == ".." || text::equalsIgnoreCase(segment, ".%2e") ||
         text::equalsIgnoreCase(segment, "%2e.") || text::equalsIgnoreCase(segment, "%2e%2e");
}

// One run of the basic URL parser over prepared input, keeping what the path
// and the verdict depend on: the scheme, the path, and whether the authority
// holds. Each member function is a state, or a few that always follow each
// other, of the standard's state machine; `pos_` is its pointer.
class Parser {
 public:
  explicit Parser(std::string_view input) : input_(input) {}

  std::optional<std::string> pathname() {
    if (!readScheme()) return std::nullopt;
    if (scheme_ == "file") {
      if (!readFileStart()) return std::nullopt;
    } else if (special_) {
      // The slashes after the colon, however many and of either kind.
      while (pos_ < input_.size() && isSlash(input_[pos_])) ++pos_;
      if (!readAuthority()) return std::nullopt;
      readPathStart();
    } else if (startsAt(pos_, "//")) {
      pos_ += 2;
      if (!readAuthority()) return std::nullopt;
      readPathStart();
    } else if (startsAt(pos_, "/")) {
      ++pos_;
      readPath({});
    } else {
      return readOpaquePath();
    }
    return path_;
  }

 private:
  bool atEnd() const { return pos_ >= input_.size(); }
  bool startsAt(std::size_t at, std::string_view prefix) const {
    return input_.substr(at).starts_with(prefix);
  }
  // "/", and "\" too where the scheme is special.
  bool isSlash(char c) const { return c == '/' || (special_ && c == '\\'); }
  bool endsAuthority(char c) const { return isSlash(c) || c == '?' || c == '#'; }

  // A letter, then letters, digits, "+", "-" and "."; then ":". Without
  // one there is no scheme, which only a base URL could make up for.
  bool readScheme() {
    if (atEnd() || !isAsciiAlpha(input_[0])) return false;
    std::size_t end = 1;
    while (end < input_.size() && isSchemeCharacter(input_[end])) ++end;
    if (end == input_.size() || input_[end] != ':') return false;
    scheme_ = text::toLower(input_.substr(0, end));
    special_ = isSpecialScheme(scheme_);
    pos_ = end + 1;
    return true;
  }

  // Userinfo up to the last "@" (dropped), the host and the port.
  bool readAuthority() {
    std::size_t end = pos_;
    while (end < input_.size() && !endsAuthority(input_[end])) ++end;
    std::size_t hostStart = pos_;
    if (const std::size_t at = input_.substr(pos_, end - pos_).rfind('@');
        at != std::string_view::npos) {
      hostStart = pos_ + at + 1;
      if (hostStart == end) return false;
    }
    std::size_t colon = std::string_view::npos;
    bool insideBrackets = false;
    for (std::size_t i = hostStart; i < end && colon == std::string_view::npos; ++i) {
      if (input_[i] == '[') insideBrackets = true;
      if (input_[i] == ']') insideBrackets = false;
      if (input_[i] == ':' && !insideBrackets) colon = i;
    }
    // Deno ends a port at "\" in every URL, and a URL that is not special
    // then has a path that begins with it ("foo://h:1\x" has the path "/\x").
    if (colon != std::string_view::npos && !special_) {
      end = std::min(end, input_.find('\\', colon));
      pathAfterPort_ = end < input_.size() && input_[end] == '\\';
    }
    const std::string_view host = input_.substr(hostStart, std::min(colon, end) - hostStart);
    pos_ = end;
    if (colon != std::string_view::npos) {
      if (host.empty()) return false;
      if (!isValidPort(input_.substr(colon + 1, end - colon - 1))) return false;
    } else if (special_ && host.empty()) {
      return false;
    }
    return parseHost(host, special_).has_value();
  }

  // Digits only, at most 65535; none at all is no port.
  static bool isValidPort(std::string_view port) {
    unsigned long value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return false;
    }
    return true;
  }

  // After "file:": one slash or none begins the path; two begin a host,
  // unless what stands there is a drive letter, which then begins the path.
  bool readFileStart() {
    if (atEnd() || !isSlash(input_[pos_])) {
      readPath({});
      return true;
    }
    ++pos_;
    if (atEnd() || !isSlash(input_[pos_])) {
      readPath({});
      return true;
    }
    ++pos_;
    std::size_t end = pos_;
    while (end < input_.size() && !endsAuthority(input_[end])) ++end;
    const std::string_view host = input_.substr(pos_, end - pos_);
    pos_ = end;
    if (isWindowsDriveLetter(host)) {
      readPath(std::string(host));
      return true;
    }
    if (host.empty()) {
      emptyFileHost_ = true;
    } else {
      const std::optional<std::string> parsed = parseHost(host, true);
      if (!parsed) return false;
      emptyFileHost_ = *parsed == "localhost";
    }
    readPathStart();
    return true;
  }

  // What follows a host: a special URL always has a path, a slash first or
  // not; another URL has one only when a slash follows.
  void readPathStart() {
    if (pathAfterPort_) {
      readPath({});
    } else if (special_) {
      if (!atEnd() && isSlash(input_[pos_])) ++pos_;
      readPath({});
    } else if (!atEnd() && input_[pos_] == '/') {
      ++pos_;
      readPath({});
    }
  }

  // Segments up to "?", "#" or the end (the query and fragment, which never
  // fail, are left unread), each percent-encoded, dot segments applied.
  void readPath(std::string segment) {
    for (;; ++pos_) {
      const bool end = atEnd() || input_[pos_] == '?' || input_[pos_] == '#';
      if (!end && !isSlash(input_[pos_])) {
        appendPathEncoded(segment, input_[pos_]);
        continue;
      }
      endSegment(segment, !end);
      segment.clear();
      if (end) break;
    }
    // Deno keeps an older rule of the standard here: a file URL's path
    // loses its leading empty segments ("file:////x" is "/x"), all but one.
    // Each empty segment is one "/" of the serialized path.
    if (scheme_ == "file" && !path_.empty()) {
      const std::size_t firstNonSlash = path_.find_first_not_of('/');
      const std::size_t slashes = firstNonSlash == std::string::npos ? path_.size() : firstNonSlash;
      path_.erase(0, slashes - 1);
    }
  }

  void endSegment(std::string& segment, bool slashFollows) {
    if (isDoubleDotSegment(segment)) {
      shortenPath();
      if (!slashFollows) path_ += '/';
    } else if (isSingleDotSegment(segment)) {
      if (!slashFollows) path_ += '/';
    } else {
      // "c|" first in a file URL's path is "c:", though Deno leaves it as it
      // is after an empty host ("file:///c|", "file://localhost/c|").
      if (scheme_ == "file" && path_.empty() && !emptyFileHost_ && isWindowsDriveLetter(segment)) {
        segment[1] = ':';
      }
      path_ += '/';
      path_ += segment;
    }
  }

  // ".." goes up one segment, but never above a file URL's drive letter.
  // The standard protects only "c:" as the whole path; Deno protects a drive
  // letter anywhere in the path, "c|" as well as "c:" ("file:///x/c:/.." is
  // "/x/c:/").
  void shortenPath() {
    if (path_.empty()) return;
    const std::size_t lastSlash = path_.rfind('/');
    if (scheme_ == "file" && isWindowsDriveLetter(std::string_view(path_).substr(lastSlash + 1))) {
      return;
    }
    path_.resize(lastSlash);
  }

  // A URL such as "data:text" or "mailto:x": its path is the text up to
  // "?" or "#", controls and non-ASCII percent-encoded.
  std::string readOpaquePath() {
    std::string path;
    for (; !atEnd() && input_[pos_] != '?' && input_[pos_] != '#'; ++pos_) {
      appendC0ControlEncoded(path, input_[pos_]);
    }
    return path;
  }

  std::string_view input_;
  std::size_t pos_ = 0;
  std::string scheme_;
  bool special_ = false;
  // A URL that is not special whose port ended at "\".
  bool pathAfterPort_ = false;
  // A file URL whose host was written empty or as "localhost".
  bool emptyFileHost_ = false;
  // The path as it is serialized: "/" and a segment, for each segment (no
  // segment holds a "/"). One text, not a list: a path may hold millions.
  std::string path_;
};

}  // namespace

std::optional<std::string> urlPathname(std::string_view input) {
  const std::string prepared = prepare(input);
  return Parser(prepared).pathname();
}

}  // namespace platform::url
