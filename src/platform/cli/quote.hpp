#pragma once

// Quoting of words inside messages, so that blanks, quotes and control
// characters in what the user typed stay visible.

#include <string>
#include <string_view>
#include <vector>

namespace platform::cli {

// Double-quoted with backslash escapes: `"` and `\`, \a \b \f \n \r \t \v,
// \xHH for other control bytes and bytes that are not valid UTF-8, \uHHHH or
// \UHHHHHHHH for characters that do not print. Printable UTF-8 stays as is.
std::string quote(std::string_view text);

// One character in single quotes, escaped the same way ('\'' for the quote).
std::string quoteCharacter(char32_t codePoint);

// The first character of `text` as quoteCharacter() shows it; a byte that
// starts no valid UTF-8 sequence shows as '\xHH'.
std::string quoteFirstCharacter(std::string_view text);

// In back quotes when the text has no back quote, no control character other
// than tab and no invalid UTF-8; otherwise as quote() does it.
std::string quoteBackquoted(std::string_view text);

// A list as "[`a` `b`]": each word as quoteBackquoted() gives it.
std::string quoteList(const std::vector<std::string>& words);

}  // namespace platform::cli
