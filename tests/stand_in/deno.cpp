// Stands in for the Deno runtime where a test runs the real extraction
// machinery (the sandbox, the limits, the interrupt handling) without Deno.
// It records how it was started below $HOME/deno-record (its arguments, one
// a line; its working directory; its environment, sorted; the script, the
// last argument, with its permission bits and its folder's; its standard
// input), then answers as $HOME/deno-answer says: the bytes of "out" on
// standard output, those of "err" on standard error, and "status": an exit
// status, "killed" (ends by SIGKILL), "sleep" (records its process id as
// "pid" and waits a minute) or "flood" (writes to standard output without
// end). Missing answer files mean no output and status 0. HOME is one of the
// few variables the extraction passes on, so it is how a test reaches it
// (but under wine: see homeOfTheRun).

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#define ZOLVI_GETPID _getpid
#else
#include <unistd.h>
#define ZOLVI_GETPID getpid
#endif

namespace {

namespace fs = std::filesystem;

std::string readAll(std::FILE* stream) {
  std::string text;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void writeTo(std::FILE* stream, const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
}

// Permission bits as octal digits, "600" or "700".
std::string modeOf(const fs::path& path) {
  const auto bits = static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
  std::ostringstream text;
  text << std::oct << bits;
  return text.str() + "\n";
}

void record(const fs::path& folder, int argc, char** argv, char** envp, const std::string& input) {
  fs::create_directories(folder);
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + "\n";
  writeFile(folder / "args", args);
  writeFile(folder / "cwd", fs::current_path().string() + "\n");
  std::vector<std::string> variables;
  for (char** entry = envp; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  std::sort(variables.begin(), variables.end());
  std::string env;
  for (const auto& variable : variables) env += variable + "\n";
  writeFile(folder / "env", env);
  if (argc > 1) {
    const fs::path script = argv[argc - 1];
    std::error_code ignored;
    fs::copy_file(script, folder / "script.ts", fs::copy_options::overwrite_existing, ignored);
    writeFile(folder / "script.mode", modeOf(script));
    writeFile(folder / "folder.mode", modeOf(script.parent_path()));
  }
  writeFile(folder / "stdin", input);
}

int answer(const fs::path& folder, const fs::path& records) {
  writeTo(stdout, readFile(folder / "out"));
  writeTo(stderr, readFile(folder / "err"));
  const std::string status = readFile(folder / "status");
  if (status == "killed") {
#ifdef SIGKILL
    (void)std::raise(SIGKILL);
#endif
    std::abort();
  }
  if (status == "sleep") {
    // Written whole under another name first, so a reader never sees half of it.
    writeFile(records / "pid.tmp", std::to_string(ZOLVI_GETPID()));
    fs::rename(records / "pid.tmp", records / "pid");
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (status == "flood") {
    const std::string zeros(65536, '\0');
    while (std::fwrite(zeros.data(), 1, zeros.size(), stdout) == zeros.size()) {
    }
    return 1;
  }
  return static_cast<int>(std::strtol(status.c_str(), nullptr, 10));
}

// HOME as a folder. On Windows a Linux path ("/tmp/...") comes from a test
// across wine, whose drive Z: is the Linux root.
fs::path homeFolder(const std::string& home) {
#ifdef _WIN32
  if (home.starts_with('/')) return fs::path(u8"Z:") / std::u8string(home.begin(), home.end());
  return std::u8string(home.begin(), home.end());
#else
  return home;
#endif
}

// HOME of the run; on Windows, where wine drops HOME from what a Linux test
// starts, the one that the test wrote to "home" beside this program.
std::string homeOfTheRun() {
  if (const char* home = std::getenv("HOME"); home != nullptr) return home;
#ifdef _WIN32
  std::wstring program(MAX_PATH, L'\0');
  program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
  std::string written = readFile(fs::path(program).parent_path() / "home");
  while (!written.empty() && (written.back() == '\n' || written.back() == '\r')) written.pop_back();
  return written;
#else
  return {};
#endif
}

}  // namespace

int main(int argc, char** argv, char** envp) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::string home = homeOfTheRun();
  if (home.empty()) {
    (void)std::fputs("stand-in deno: HOME is not set\n", stderr);
    return 70;
  }
  const std::string input = readAll(stdin);
  const fs::path records = homeFolder(home) / "deno-record";
  record(records, argc, argv, envp, input);
  return answer(homeFolder(home) / "deno-answer", records);
}
