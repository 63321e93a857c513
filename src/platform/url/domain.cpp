#include "platform/url/domain.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/idna.hpp"
#include "platform/url/punycode.hpp"

namespace platform::url {
namespace {

// The longest label that the systems' IDNA encodes; an "xn--" label longer
// than this could never be checked against it.
constexpr std::size_t kLongestSystemLabel = 63;

bool isAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isForbiddenDomainCodePoint(char c) {
  const auto byte = static_cast<unsigned char>(c);
  constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  return byte <= 0x1F || byte == 0x7F || kForbidden.find(c) != std::string_view::npos;
}

// Whether a code point is written right to left (bidi class R, AL or AN),
// by the blocks that hold such scripts: Hebrew to Arabic Extended, the
// Hebrew and Arabic presentation forms, and the right-to-left ranges of the
// planes above.
bool isRightToLeft(char32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
         (cp >= 0x1E800 && cp <= 0x1EFFF);
}

bool isAsciiLetter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }
bool isAsciiDigit(char32_t cp) { return cp >= '0' && cp <= '9'; }

// Where the next of `separators` in `text` begins, from `from` on, and its
// length; text.size() and 0 when none follows.
std::pair<std::size_t, std::size_t> nextSeparator(std::string_view text, std::size_t from,
                                                  std::span<const std::string_view> separators) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    for (const std::string_view separator : separators) {
      if (text.substr(pos).starts_with(separator)) return {pos, separator.size()};
    }
  }
  return {text.size(), 0};
}

// What UTS #46 maps to "." (the full stop, and the ideographic, fullwidth
// and halfwidth ones).
constexpr std::string_view kStops[] = {".", "\u3002", "\uFF0E", "\uFF61"};

std::string utf8Of(std::u32string_view codePoints) {
  std::string out;
  for (const char32_t cp : codePoints) text::appendUtf8(out, cp);
  return out;
}

std::u32string codePointsOf(std::string_view utf8) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t length = text::validSequenceLength(bytes + pos, utf8.size() - pos);
    out += text::decodeValidSequence(bytes + pos, length);
    pos += length;
  }
  return out;
}

// The code points that the system's ASCII form of a label stands for.
std::optional<std::u32string> mappedCodePoints(std::string_view label) {
  const std::optional<std::string> ascii = labelToAscii(label);
  if (!ascii) return std::nullopt;
  if (ascii->starts_with("xn--")) return punycodeDecode(std::string_view(*ascii).substr(4));
  return codePointsOf(*ascii);
}

// The ASCII character that UTS #46 maps a separator to: ASCII other than
// letters and digits, and its fullwidth and small forms; 0 for the rest.
char separatorOf(char32_t cp) {
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp = cp - 0xFF01 + 0x21;
  if (cp == 0xFE63) cp = '-';
  if (cp >= 0x80 || isAsciiLetter(cp) || isAsciiDigit(cp)) return 0;
  return static_cast<char>(cp);
}

// A piece of a label between separators, mapped by the system's IDNA. One
// that does not begin the label may begin with a combining mark, which the
// IDNA refuses at a label's start: it is mapped behind a "0" then.
std::optional<std::u32string> mappedPiece(std::string_view piece, bool first) {
  if (isAscii(piece)) return codePointsOf(text::toLower(piece));
  std::optional<std::u32string> mapped = mappedCodePoints(piece);
  if (mapped || first) return mapped;
  std::string behindZero(1, '0');
  behindZero.append(piece);
  mapped = mappedCodePoints(behindZero);
  if (!mapped || mapped->empty() || mapped->front() != U'0') return std::nullopt;
  return mapped->substr(1);
}

bool isValidAceLabel(std::string_view label);

// The system's IDNA follows IDNA2008 where the standard does not: it refuses
// a label that begins or ends with "-" or has "--" third and fourth ("-ü",
// "ab--cü"), and ASCII punctuation beside non-ASCII ("ü_x" passes, "ü!x"
// not). Such a label is mapped piece by piece between those characters and
// encoded here. Right-to-left text is left to the system, as the bidi rule
// spans the whole label.
std::optional<std::string> pieceByPieceLabelToAscii(std::string_view label) {
  if (label.size() > 4 * kLongestSystemLabel) return std::nullopt;
  std::u32string mapped;
  bool separated = false;
  std::size_t pieceStart = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(label.data());
  for (std::size_t pos = 0; pos <= label.size();) {
    char separator = 0;
    std::size_t length = 1;
    if (pos < label.size()) {
      length = text::validSequenceLength(bytes + pos, label.size() - pos);
      separator = separatorOf(text::decodeValidSequence(bytes + pos, length));
      if (separator == 0) {
        pos += length;
        continue;
      }
    }
    const std::string_view piece = label.substr(pieceStart, pos - pieceStart);
    const std::optional<std::u32string> pieceMapped = mappedPiece(piece, pieceStart == 0);
    if (!pieceMapped) return std::nullopt;
    mapped += *pieceMapped;
    if (separator != 0) {
      mapped += static_cast<char32_t>(separator);
      separated = true;
    }
    pos += length;
    pieceStart = pos;
  }
  if (!separated) return std::nullopt;
  for (const char32_t cp : mapped) {
    if (isRightToLeft(cp)) return std::nullopt;
  }
  const std::string utf8 = utf8Of(mapped);
  if (isAscii(utf8)) {
    if (utf8.starts_with("xn--") && !isValidAceLabel(utf8)) return std::nullopt;
    return utf8;
  }
  if (utf8.starts_with("xn--")) return std::nullopt;
  std::string ascii = "xn--" + punycodeEncode(mapped);
  if (ascii.size() > kLongestSystemLabel) return std::nullopt;
  return ascii;
}

// A label that holds non-ASCII code points, in ASCII. UTS #46 refuses one
// that begins with "xn--", or maps to a label that does, which the system's
// IDNA may not ("xn--ßß").
std::optional<std::string> nonAsciiLabelToAscii(std::string_view label) {
  if (text::toLower(label.substr(0, 4)) == "xn--") return std::nullopt;
  std::optional<std::string> ascii = labelToAscii(label);
  if (!ascii) return pieceByPieceLabelToAscii(label);
  if (!ascii->starts_with("xn--")) return ascii;
  const std::optional<std::u32string> decoded = punycodeDecode(std::string_view(*ascii).substr(4));
  if (decoded && decoded->starts_with(U"xn--")) return std::nullopt;
  return ascii;
}

// An "xn--" label (lower case) stands for a label that holds non-ASCII code
// points, all of them valid as they are: the system's IDNA must give back the
// very same label for it.
bool isValidAceLabel(std::string_view label) {
  if (label.size() > kLongestSystemLabel) return false;
  const std::optional<std::u32string> decoded = punycodeDecode(label.substr(4));
  if (!decoded || isAscii(utf8Of(*decoded))) return false;
  return nonAsciiLabelToAscii(utf8Of(*decoded)) == label;
}

std::optional<std::string> asciiLabel(std::string_view label) {
  if (!isAscii(label)) return nonAsciiLabelToAscii(label);
  std::string lower = text::toLower(label);
  if (lower.starts_with("xn--") && !isValidAceLabel(lower)) return std::nullopt;
  return lower;
}

// The code points an ASCII label stands for: an "xn--" label's decoded.
std::u32string labelCodePoints(std::string_view asciiLabel) {
  if (asciiLabel.starts_with("xn--")) {
    if (auto decoded = punycodeDecode(asciiLabel.substr(4))) return *decoded;
  }
  return codePointsOf(asciiLabel);
}

// The bidi rule of a domain that holds right-to-left text: each label
// written left to right must begin with a letter and end with a letter or
// digit ("1a" and "a-" are refused beside a Hebrew label). The system's IDNA
// checks each right-to-left label itself; across labels it checks nothing.
// Non-ASCII code points of a left-to-right label count as letters here.
// Taken label by label into two flags, so that a domain of millions of
// labels holds no list of them.
class BidiRule {
 public:
  void add(std::string_view asciiLabel) {
    if (asciiLabel.empty()) return;
    if (!asciiLabel.starts_with("xn--")) {
      // Plain ASCII: left to right, and its own first and last code points.
      if (!endsAllowLeftToRight(asciiLabel.front(), asciiLabel.back())) brokenLeftToRight_ = true;
      return;
    }
    const std::u32string label = labelCodePoints(asciiLabel);
    if (label.empty()) return;
    if (std::ranges::any_of(label, isRightToLeft)) {
      rightToLeft_ = true;
    } else if (!endsAllowLeftToRight(label.front(), label.back())) {
      brokenLeftToRight_ = true;
    }
  }
  bool holds() const { return !rightToLeft_ || !brokenLeftToRight_; }

 private:
  static bool endsAllowLeftToRight(char32_t first, char32_t last) {
    if (first < 0x80 && !isAsciiLetter(first)) return false;
    return last >= 0x80 || isAsciiLetter(last) || isAsciiDigit(last);
  }
  bool rightToLeft_ = false;        // some label holds right-to-left text
  bool brokenLeftToRight_ = false;  // some left-to-right label breaks the rule
};

}  // namespace

std::optional<std::string> domainToAscii(std::string_view domain) {
  if (!text::isValidUtf8(domain)) return std::nullopt;
  std::string result;
  BidiRule bidi;
  for (std::size_t start = 0;;) {
    const auto [stop, stopLength] = nextSeparator(domain, start, kStops);
    const std::optional<std::string> ascii = asciiLabel(domain.substr(start, stop - start));
    if (!ascii) return std::nullopt;
    bidi.add(*ascii);
    if (start > 0) result += '.';
    result += *ascii;
    if (stopLength == 0) break;
    start = stop + stopLength;
  }
  if (!bidi.holds() || result.empty()) return std::nullopt;
  for (const char c : result) {
    if (isForbiddenDomainCodePoint(c)) return std::nullopt;
  }
  return result;
}

}  // namespace platform::url
