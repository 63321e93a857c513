#include "eszip/npm_id.hpp"

#include <cstddef>

namespace eszip {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// One or more digits at the front of `text`, taken off.
bool takeNumber(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && isDigit(text[digits])) ++digits;
  text.remove_prefix(digits);
  return digits > 0;
}

// Dot-separated identifiers of [0-9A-Za-z-], taken off.
bool takeIdentifiers(std::string_view& text) {
  while (true) {
    std::size_t length = 0;
    while (length < text.size() && isIdentifierChar(text[length])) ++length;
    if (length == 0) return false;
    text.remove_prefix(length);
    if (text.empty() || text.front() != '.') return true;
    text.remove_prefix(1);
  }
}

// MAJOR.MINOR.PATCH with an optional -prerelease and +build, white space
// around it and one "=" or "v" (or both, in that order) in front allowed, as
// npm reads versions.
bool isNpmVersion(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  for (const char prefix : {'=', 'v'}) {
    if (!text.empty() && text.front() == prefix) text.remove_prefix(1);
  }
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    if (!takeNumber(text)) return false;
  }
  for (const char mark : {'-', '+'}) {
    if (!text.empty() && text.front() == mark) {
      text.remove_prefix(1);
      if (!takeIdentifiers(text)) return false;
    }
  }
  return text.empty();
}

// "name@version" at the front of `text` (the version up to the next "_"),
// taken off.
bool takeNameAndVersion(std::string_view& text) {
  // A scoped name's own "@" is its first character.
  const std::size_t at = text.find('@', text.starts_with('@') ? 1 : 0);
  if (at == std::string_view::npos) return false;
  text.remove_prefix(at + 1);
  const std::size_t end = text.find('_');
  const std::string_view version = text.substr(0, end);
  text.remove_prefix(version.size());
  return isNpmVersion(version);
}

}  // namespace

bool isNpmPackageId(std::string_view id) {
  if (!takeNameAndVersion(id)) return false;
  // The peers of a peer follow it with one "_" more: a level may go down
  // by one at a time, back up by any number.
  std::size_t level = 0;
  while (!id.empty()) {
    std::size_t underscores = 0;
    while (underscores < id.size() && id[underscores] == '_') ++underscores;
    if (underscores == 0 || underscores > level + 1) return false;
    id.remove_prefix(underscores);
    level = underscores;
    if (!takeNameAndVersion(id)) return false;
  }
  return true;
}

}  // namespace eszip
