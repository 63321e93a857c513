#pragma once

// Backslash escapes that C, JSON and the shells write alike.

namespace platform::text {

// The letter after the backslash for \b \f \n \r and \t; 0 for any other
// character.
constexpr char controlEscapeLetter(char32_t c) {
  switch (c) {
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

}  // namespace platform::text
