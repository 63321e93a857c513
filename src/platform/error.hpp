#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// An error is its message, read from the outermost context to the root cause:
// "failed to read response: connection reset by peer".
struct Error {
  std::string message;
};

// Adds one level of context in front of a cause.
inline Error wrapError(std::string_view context, const Error& cause) {
  std::string message;
  message.reserve(context.size() + 2 + cause.message.size());
  message.append(context).append(": ").append(cause.message);
  return Error{std::move(message)};
}

// The system's text for an errno value: "No such file or directory".
inline Error systemError(int code) { return Error{std::generic_category().message(code)}; }

// The same after its context: "open /tmp/x: Permission denied".
inline Error systemError(std::string_view context, int code) {
  return wrapError(context, systemError(code));
}

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace platform
