#pragma once

// JSON reading on nlohmann-json with the rules the tool's peers rely on, and a
// writer whose escaping and number forms are fixed to the character.

#include <algorithm>
#include <concepts>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/text/ascii.hpp"

namespace platform::json {

using Value = nlohmann::json;

struct ParseOptions {
  // Keeps "-0" as the double -0.0 (the printer writes it back as "-0");
  // otherwise it reads as the integer 0, which integer fields accept.
  bool keepNegativeZero = false;
};

// The text the parser is given: a copy with every invalid UTF-8 byte inside a
// string replaced by U+FFFD, every unpaired surrogate escape by \ufffd and,
// with keepNegativeZero, every bare -0 by -0.0; nullopt when the text needs no
// change. Fails for nesting deeper than 10,000 levels and for a leading
// byte-order mark, which the library would otherwise skip. One pass, no copy
// unless something is replaced, so a SAX reader can run on its result too.
Result<std::optional<std::string>> normalizeInput(std::string_view text, ParseOptions options);

// The JSON library's description of a failure without its "[json.exception...] "
// tag, so that it reads well after a context such as "failed to parse response: ".
std::string libraryMessage(std::string_view what);

// The frame of a reader that takes a document event by event: the error it
// stops with, the library's own failures in the words parse() uses, and the
// nesting inside a value that the reader passes over.
class SaxReader : public nlohmann::json_sax<Value> {
 public:
  // Why the reader stopped; empty while it has not.
  const std::string& error() const { return error_; }

  bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                   const nlohmann::detail::exception& ex) override {
    return stop(libraryMessage(ex.what()));
  }

 protected:
  // Ends the parse with `message` as its error.
  bool stop(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool skipping() const { return skipped_ > 0; }
  // Enters and leaves one level of an object or array that is passed over.
  bool skip() {
    ++skipped_;
    return true;
  }
  bool unskip() {
    --skipped_;
    return true;
  }

 private:
  std::string error_;
  int skipped_ = 0;
};

// Runs `reader` over `text` once normalizeInput has prepared it; fails with
// the reader's error, or with "invalid JSON" when it stopped without one.
template <std::derived_from<SaxReader> Reader>
Result<void> saxParse(std::string_view text, Reader& reader, ParseOptions options = {}) {
  const auto normalized = PLATFORM_TRY(normalizeInput(text, options));
  const std::string_view input = normalized ? std::string_view(*normalized) : text;
  if (!Value::sax_parse(input, &reader, nlohmann::json::input_format_t::json, true))
    return fail(reader.error().empty() ? "invalid JSON" : reader.error());
  return {};
}

// Parses exactly one JSON value with optional white space around it. Invalid
// UTF-8 bytes and unpaired surrogate escapes inside strings become U+FFFD;
// nesting deeper than 10,000 levels, a number beyond the double range and any
// trailing text are errors.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// The entry that a member named `key` fills, among `entries` named by
// `nameOf`: the one of exactly that name, otherwise the first whose name
// differs only in letter case; null when none matches.
template <std::ranges::forward_range Entries, typename NameOf>
auto* matchMemberName(Entries& entries, std::string_view key, NameOf nameOf) {
  auto found = std::ranges::find(entries, key, nameOf);
  if (found == std::ranges::end(entries)) {
    found = std::ranges::find_if(
        entries, [key](std::string_view name) { return text::equalsIgnoreCase(name, key); },
        nameOf);
  }
  return found == std::ranges::end(entries) ? nullptr : &*found;
}

// The most elements that a list read from a peer may hold: far beyond any
// real answer, and a bound on what a hostile one costs.
inline constexpr std::size_t kMaxListEntries = 100000;

// The decoding error for a list longer than `maxEntries`:
// "the list has more than 100000 entries".
std::string tooManyEntries(std::size_t maxEntries);

// Appends `text` as a JSON string in double quotes. Only the double quote, the
// backslash, characters below U+0020, "<", ">", "&", U+2028 and U+2029 are
// escaped; each byte that is not valid UTF-8 becomes \ufffd.
void appendQuoted(std::string& out, std::string_view text);

// A compact JSON array of strings: ["a","b"].
std::string stringArray(const std::vector<std::string>& items);

// ECMAScript's shortest number-to-string form of a double: 1.5, 1000, 1e+21,
// 1e-7, 12345678901234567000, -0.
std::string formatNumber(double value);

// Two-blank indented form: object keys in byte order, numbers as doubles in
// formatNumber's form, strings escaped as appendQuoted does.
std::string prettyPrint(const Value& value);

// A document read for the indented form without a document tree: it holds
// about the size of its text once more, where a tree can take tens of times
// that. write() gives what prettyPrint gives for parse(text, options), a
// piece at a time.
class PrettyDocument {
 public:
  // Fails where parse(text, options) fails.
  static Result<PrettyDocument> read(std::string_view text, ParseOptions options = {});
  void write(std::ostream& out) const;

 private:
  explicit PrettyDocument(std::string tape) : tape_(std::move(tape)) {}
  std::string tape_;  // see pretty_stream.cpp
};

}  // namespace platform::json
