#pragma once

// The edge between the tool's UTF-8 texts and the UTF-16 of the Windows API,
// and Windows' error codes told in the words the tool uses on every system.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::win32 {

// UTF-16 for `text`; bytes that are not UTF-8 become U+FFFD.
std::wstring toWide(std::string_view text);
// UTF-8 for `text`; unpaired surrogates become U+FFFD.
std::string toUtf8(std::wstring_view text);

// The errno value closest to a Windows error code, so that messages read the
// same as on other systems ("No such file or directory"); 0 when none fits.
int errnoFor(DWORD code);
// The message for `code`: the errno text when one fits, else Windows' own.
Error windowsError(DWORD code);
Error windowsError(std::string_view context, DWORD code);

// Owns a Windows handle and closes it when dropped.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace platform::win32
