#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace platform {

// What went wrong, where a caller decides by it; the message says it in words.
enum class ErrorKind {
  kOther,    // none of those below: a file, a process, a setting
  kBuild,    // a request could not be made: its URL, its headers, its body
  kSend,     // a request got no answer
  kRead,     // an answer came but its body could not be read whole
  kStatus,   // an answer came whole, with a status that the operation refuses
  kOpen,     // a coded body whose first header is missing or bad: no decoder opens on it
  kDecode,   // a body that is damaged, cut short, past its bound, or no record of its kind
  kExtract,  // a bundle that did not give its files
};

// An error is its message, read from the outermost context to the root cause:
// "failed to read response: connection reset by peer". An error about an
// answer (kRead, kStatus, and kOpen or kDecode for a body the transport
// decoded on arrival) also holds that answer's status and as much of its body
// as arrived; the message never repeats the body.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kOther;
  int status = 0;
  std::string body{};
};

// Adds one level of context in front of a cause; kind, status and body stay.
inline Error wrapError(std::string_view context, Error cause) {
  std::string message;
  message.reserve(context.size() + 2 + cause.message.size());
  message.append(context).append(": ").append(cause.message);
  cause.message = std::move(message);
  return cause;
}

// The same error, of `kind`.
inline Error withKind(ErrorKind kind, Error error) {
  error.kind = kind;
  return error;
}

// The system's text for an errno value: "No such file or directory".
inline Error systemError(int code) { return Error{std::generic_category().message(code)}; }

// The same after its context: "open /tmp/x: Permission denied".
inline Error systemError(std::string_view context, int code) {
  return wrapError(context, systemError(code));
}

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected(Error{std::move(message), kind});
}

namespace detail {

// The value of a result that holds one, for PLATFORM_TRY; nothing for void.
template <typename T, typename E>
T takeValue(std::expected<T, E>&& result) {
  return std::move(*result);
}

template <typename E>
void takeValue(std::expected<void, E>&& /*result*/) {}

}  // namespace detail

}  // namespace platform

// The value of `expression`, a std::expected; when it holds an error, the
// enclosing function returns that error unchanged. A GNU statement expression
// (g++ and clang both have them; __extension__ keeps -Wpedantic quiet), so
// that one line reads as the value: `auto body = PLATFORM_TRY(build());`.
// Works for void results too, as a statement. A macro, as a function cannot
// return from its caller.
#define PLATFORM_TRY(expression)                                     \
  __extension__({                                                    \
    auto platformTryResult_ = (expression);                          \
    if (!platformTryResult_) {                                       \
      return std::unexpected(std::move(platformTryResult_).error()); \
    }                                                                \
    ::platform::detail::takeValue(std::move(platformTryResult_));    \
  })
