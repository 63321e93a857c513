#pragma once

// The percent-encoding and -decoding of the URL parser, byte by byte over
// UTF-8: a code point that is encoded has each of its bytes encoded.

#include <string>
#include <string_view>

namespace platform::url {

inline void appendPercentEncoded(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// C0 controls and everything above "~": the set of opaque paths and hosts.
inline bool inC0ControlSet(unsigned char byte) { return byte < 0x20 || byte > 0x7E; }

// The set of path segments: the C0 control set, the blank, and " # < > ? `
// { }. The standard added "^" in 2024; Deno 2, whose answer file names must
// match, leaves it as it is.
inline bool inPathSet(unsigned char byte) {
  constexpr std::string_view kPathExtras = " \"#<>?`{}";
  return inC0ControlSet(byte) ||
         kPathExtras.find(static_cast<char>(byte)) != std::string_view::npos;
}

inline void appendC0ControlEncoded(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (inC0ControlSet(byte)) {
    appendPercentEncoded(out, byte);
  } else {
    out += c;
  }
}

inline void appendPathEncoded(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (inPathSet(byte)) {
    appendPercentEncoded(out, byte);
  } else {
    out += c;
  }
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every "%" with two hex digits after it as the byte they name; any other
// "%" as it stands.
inline std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool escape = text[i] == '%' && i + 2 < text.size();
    const int high = escape ? hexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform::url
