// A program for the Windows process runner's tests to start: what it does is
// chosen by its first argument.
//   args          each further argument on a line of its own
//   cat           standard input to standard output
//   streams N     N bytes of "o" to standard output and of "e" to error
//   exit N        ends with status N
//   env NAME      the variable's value, or "<unset>"
//   cwd           the working directory
//   sleep         waits for a minute
//   flood         writes to standard output without end

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void write(FILE* stream, const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), stream);
}

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.pop_back();
  return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** wargv) {
  ::_setmode(_fileno(stdin), _O_BINARY);
  ::_setmode(_fileno(stdout), _O_BINARY);
  auto arg = [&](int i) { return utf8(wargv[i]); };
  if (argc < 2) return 100;
  const std::string mode = arg(1);
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) write(stdout, arg(i) + "\n");
  } else if (mode == "cat") {
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
      (void)std::fwrite(buffer, 1, got, stdout);
  } else if (mode == "streams" && argc > 2) {
    const std::size_t count = std::strtoul(arg(2).c_str(), nullptr, 10);
    write(stdout, std::string(count, 'o'));
    write(stderr, std::string(count, 'e'));
  } else if (mode == "exit" && argc > 2) {
    return static_cast<int>(std::strtol(arg(2).c_str(), nullptr, 10));
  } else if (mode == "env" && argc > 2) {
    const wchar_t* value = ::_wgetenv(wargv[2]);
    write(stdout, value != nullptr ? utf8(value) : "<unset>");
  } else if (mode == "cwd") {
    wchar_t buffer[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryW(MAX_PATH, buffer);
    write(stdout, utf8(buffer));
  } else if (mode == "sleep") {
    ::Sleep(60'000);
  } else if (mode == "flood") {
    const std::string block(65536, 'x');
    while (true) write(stdout, block);
  } else {
    return 100;
  }
  return 0;
}
