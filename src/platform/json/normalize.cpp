// The clean-up pass in front of the parser. nlohmann-json rejects invalid
// UTF-8 and lone surrogates, skips a leading byte-order mark, reads -0 as the
// integer 0 and nests as deep as memory allows; our readers must instead
// replace, refuse, keep and refuse. Rather than a parser of our own, one scan
// fixes the text where needed and leaves the grammar to the library.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace platform::json {
namespace {

constexpr int kMaxDepth = 10000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementEscape = "\\ufffd";

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

class Normalizer {
 public:
  Normalizer(std::string_view text, ParseOptions options) : text_(text), options_(options) {}

  Result<std::optional<std::string>> run() {
    if (text_.starts_with(kByteOrderMark))
      return fail("unexpected byte-order mark before the value");
    int depth = 0;
    std::size_t pos = 0;
    while (pos < text_.size()) {
      switch (text_[pos]) {
        case '"':
          pos = skipString(pos + 1);
          break;
        case '[':
        case '{':
          if (++depth > kMaxDepth) return fail("nesting deeper than 10000 levels");
          ++pos;
          break;
        case ']':
        case '}':
          if (depth > 0) --depth;  // unbalanced text is the parser's to report
          ++pos;
          break;
        case '-':
          pos = skipMinus(pos);
          break;
        default:
          ++pos;
      }
    }
    if (!copying_) return std::optional<std::string>();
    out_.append(text_.substr(copiedUpTo_));
    return std::optional<std::string>(std::move(out_));
  }

 private:
  // Puts `replacement` in place of text_[pos, pos + length) in the copy,
  // starting the copy on the first replacement.
  void replace(std::size_t pos, std::size_t length, std::string_view replacement) {
    if (!copying_) {
      out_.reserve(text_.size() + text_.size() / 16 + 16);
      copying_ = true;
    }
    out_.append(text_.substr(copiedUpTo_, pos - copiedUpTo_));
    out_.append(replacement);
    copiedUpTo_ = pos + length;
  }

  // `pos` is just past the opening quote; returns the position past the
  // closing one (or the end of an unterminated string).
  std::size_t skipString(std::size_t pos) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    while (pos < text_.size()) {
      const unsigned char byte = bytes[pos];
      if (byte == '"') return pos + 1;
      if (byte == '\\') {
        pos = skipEscape(pos);
      } else if (byte < 0x80) {
        ++pos;
      } else if (const auto length =
                     platform::text::validSequenceLength(bytes + pos, text_.size() - pos)) {
        pos += length;
      } else {
        replace(pos, 1, kReplacementCharacter);
        ++pos;
      }
    }
    return pos;
  }

  // The code unit of a \uXXXX escape at `pos`, if one is there.
  std::optional<unsigned> unicodeEscapeAt(std::size_t pos) const {
    if (pos + 6 > text_.size() || text_[pos] != '\\' || text_[pos + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
      const int digit = text::hexDigitValue(text_[i]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
  }

  // `pos` is at a backslash. Malformed escapes are passed on for the parser
  // to reject; only surrogates without their partner are replaced.
  std::size_t skipEscape(std::size_t pos) {
    const auto unit = unicodeEscapeAt(pos);
    if (!unit) return pos + 2;
    if (isHighSurrogate(*unit)) {
      const auto next = unicodeEscapeAt(pos + 6);
      if (next && isLowSurrogate(*next)) return pos + 12;
    }
    if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) replace(pos, 6, kReplacementEscape);
    return pos + 6;
  }

  // `pos` is at a minus outside strings: the sign of a number or of an
  // exponent. The library reads a bare -0 as the integer 0; -0.0 keeps the sign.
  std::size_t skipMinus(std::size_t pos) {
    const bool inExponent = pos > 0 && (text_[pos - 1] == 'e' || text_[pos - 1] == 'E');
    if (!options_.keepNegativeZero || inExponent) return pos + 1;
    if (pos + 1 >= text_.size() || text_[pos + 1] != '0') return pos + 1;
    const std::size_t after = pos + 2;
    const bool bare =
        after == text_.size() ||
        std::string_view("0123456789.eE").find(text_[after]) == std::string_view::npos;
    if (bare) replace(pos, 2, "-0.0");
    return after;
  }

  std::string_view text_;
  ParseOptions options_;
  std::string out_;
  bool copying_ = false;
  std::size_t copiedUpTo_ = 0;
};

}  // namespace

Result<std::optional<std::string>> normalizeInput(std::string_view text, ParseOptions options) {
  return Normalizer(text, options).run();
}

}  // namespace platform::json
