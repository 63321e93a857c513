/*
 * Appends text to a caller's buffer as JSON string literals. appendQuoted looks up each byte it
 * stops at in a table built at compile time, copies stretches that need no change with one append,
 * and sends the bytes marked for escaping to appendEscape. Bytes from 0x80 up are checked as UTF-8
 * sequences, and malformed ones become replacement escapes, so bad input still yields a literal.
 * stringArray builds a whole array from such literals.
 */
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/text/escape.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace platform::json {
namespace {

// What a byte asks of the writer: nothing, an escape, or a look at the
// multi-byte sequence it starts.
enum class ByteKind : unsigned char { kPlain, kEscape, kNonAscii };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (byte < 0x20) {
      kinds[byte] = ByteKind::kEscape;
    } else if (byte >= 0x80) {
      kinds[byte] = ByteKind::kNonAscii;
    } else {
      kinds[byte] = ByteKind::kPlain;
    }
  }
  // JSON would allow <, > and & bare; escaped, they cannot form a tag or entity where the output
  // is embedded in HTML.
  for (const unsigned char byte : std::string_view("\"\\<>&")) kinds[byte] = ByteKind::kEscape;
  return kinds;
}();

void appendEscape(std::string& out, unsigned char byte) {
  out += '\\';
  if (byte == '"' || byte == '\\') {
    out += static_cast<char>(byte);
  } else if (const char letter = platform::text::controlEscapeLetter(byte)) {
    out += letter;
  } else {
    out += 'u';
    platform::text::appendHex(out, byte, 4);
  }
}

// U+2028 and U+2029 end lines in JavaScript source, so they travel escaped.
bool isLineOrParagraphSeparator(const unsigned char* s, std::size_t length) {
  return length == 3 && s[0] == 0xE2 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  out.reserve(out.size() + size + 2);
  out += '"';
  std::size_t runStart = 0;  // plain bytes since here are copied in one go
  std::size_t pos = 0;
  // Reads pos by reference, so it must run before pos moves past the byte being replaced.
  auto flushRun = [&] { out.append(text.data() + runStart, pos - runStart); };
  while (pos < size) {
    const ByteKind kind = kByteKinds[bytes[pos]];
    if (kind == ByteKind::kPlain) {
      ++pos;
      continue;
    }
    if (kind == ByteKind::kEscape) {
      flushRun();
      appendEscape(out, bytes[pos]);
      runStart = ++pos;
      continue;
    }
    const std::size_t length = platform::text::validSequenceLength(bytes + pos, size - pos);
    if (length != 0 && !isLineOrParagraphSeparator(bytes + pos, length)) {
      // The valid sequence joins the current run, and its continuation bytes are never classified
      // on their own.
      pos += length;
      continue;
    }
    flushRun();
    if (length == 0) {
      out += "\\ufffd";
      // Skips one byte only, so a valid character right after the bad byte survives.
      ++pos;
    } else {
      out += bytes[pos + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      pos += length;
    }
    runStart = pos;
  }
  flushRun();
  out += '"';
}

std::string stringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    appendQuoted(out, items[i]);
  }
  out += ']';
  return out;
}

}  // namespace platform::json
