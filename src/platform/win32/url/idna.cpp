/*
 * Converts one UTF-8 label to its ASCII form by way of UTF-16 and the system's IDN functions;
 * whatever cannot be converted gives nullopt.
 */
#include "platform/url/idna.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/wide.hpp"

namespace platform::url {

std::optional<std::string> labelToAscii(std::string_view label) {
  const std::wstring wide = win32::toWide(label);
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return std::nullopt;
  const int wideLength = static_cast<int>(wide.size());
  // No flags: unassigned code points refused, STD3 rules off.
  const int length = IdnToAscii(0, wide.data(), wideLength, nullptr, 0);
  if (length <= 0) return std::nullopt;
  // The input length counts no terminator, so the measured length counts none either.
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(0, wide.data(), wideLength, ascii.data(), length) != length) return std::nullopt;
  return win32::toUtf8(ascii);
}

}  // namespace platform::url
