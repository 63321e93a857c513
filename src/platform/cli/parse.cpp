#include "platform/cli/parse.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/cli/command_impl.hpp"
#include "platform/cli/quote.hpp"

namespace platform::cli {
namespace {

// Only these exact spellings count; "yes" or "tRUE" gives nullopt, which setValue reports as an
// error instead of reading it as false.
std::optional<bool> parseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (std::string_view word : kTrue) {
    if (text == word) return true;
  }
  for (std::string_view word : kFalse) {
    if (text == word) return false;
  }
  return std::nullopt;
}

std::string displayName(const Flag& flag) {
  if (flag.shorthand == 0) return "--" + flag.name;
  return std::string("-") + flag.shorthand + ", --" + flag.name;
}

Result<void> setValue(Flag& flag, const std::string& value) {
  if (flag.boolean) {
    const auto parsed = parseBool(value);
    if (!parsed) {
      return fail("invalid argument " + quote(value) + " for " + quote(displayName(flag)) +
                  " flag: parsing " + quote(value) + ": invalid syntax");
    }
    // Whatever spelling was typed, one of two texts is stored: "T" ends up as "true".
    flag.value = *parsed ? "true" : "false";
  } else {
    flag.value = value;
  }
  // Set only once the value is accepted; checkRequiredFlags and groupStates read it as the sign
  // that the flag was given.
  flag.changed = true;
  return {};
}

// The words after the one being parsed; a flag may take the first as value.
struct Rest {
  // Held by reference, so a Rest may not outlive the caller's words. front() may only be called
  // when empty() is false, since next equals the size when the flag is the last word.
  const std::vector<std::string>& words;
  std::size_t next;
  bool empty() const { return next >= words.size(); }
  const std::string& front() const { return words[next]; }
};

// "--name", "--name=value" or "--name value"; returns how many following
// words were taken as value.
Result<std::size_t> parseLong(Command& command, const std::string& word, const Rest& rest) {
  const std::string body = word.substr(2);
  if (body.empty() || body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + word);
  const auto equals = body.find('=');
  const std::string name = body.substr(0, equals);
  Flag* flag = findFlag(command, name);
  if (flag == nullptr) return fail("unknown flag: --" + name);
  std::size_t taken = 0;
  std::string value;
  if (equals != std::string::npos) {
    value = body.substr(equals + 1);
  } else if (flag->boolean) {
    value = "true";
  } else if (!rest.empty()) {
    value = rest.front();
    taken = 1;
  } else {
    return fail("flag needs an argument: " + word);
  }
  PLATFORM_TRY(setValue(*flag, value));
  return taken;
}

// One word of one-letter flags: "-x", "-xvalue", "-x=value", "-x value" or
// several letters such as "-hs"; a value-taking letter ends the word.
Result<std::size_t> parseShort(Command& command, const std::string& word, const Rest& rest) {
  std::string letters = word.substr(1);
  std::size_t taken = 0;
  while (!letters.empty()) {
    const char letter = letters[0];
    Flag* flag = findShorthand(command, letter);
    const std::string in = quoteFirstCharacter(letters) + " in -" + letters;
    if (flag == nullptr) return fail("unknown shorthand flag: " + in);
    std::string value;
    std::string remaining = letters.substr(1);
    if (letters.size() > 1 && letters[1] == '=') {
      value = letters.substr(2);
      remaining.clear();
    } else if (flag->boolean) {
      value = "true";
    } else if (letters.size() > 1) {
      value = letters.substr(1);
      remaining.clear();
    } else if (!rest.empty()) {
      value = rest.front();
      taken = 1;
    } else {
      return fail("flag needs an argument: " + in);
    }
    PLATFORM_TRY(setValue(*flag, value));
    letters = std::move(remaining);
  }
  return taken;
}

}  // namespace

Result<std::vector<std::string>> parseFlags(Command& command,
                                            const std::vector<std::string>& words) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        words.end());
      break;
    }
    const Rest rest{words, i + 1};
    i += PLATFORM_TRY(word[1] == '-' ? parseLong(command, word, rest)
                                     : parseShort(command, word, rest));
  }
  return positional;
}

}  // namespace platform::cli
