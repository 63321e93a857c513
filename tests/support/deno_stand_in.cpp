#include "support/deno_stand_in.hpp"

#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/files.hpp"

namespace testsupport {
namespace {

void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// The Windows build's stand-in, which a Linux test starts through wine, is
// told the home here: wine drops HOME from the variables of what it starts.
DenoStandIn::DenoStandIn(std::filesystem::path home) : home_(std::move(home)) {
#ifndef _WIN32
  if (const char* windowsBuild = std::getenv("ZOLVI_WINE_BUILD_DIR"); windowsBuild != nullptr) {
    writeFile(std::filesystem::path(windowsBuild) / "stand-in-deno/home", home_.string());
  }
#endif
}

#ifdef _WIN32
// Beside the test program, which wine may start from any drive.
std::string DenoStandIn::directory() {
  std::wstring program(MAX_PATH, L'\0');
  program.resize(::GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
  const auto folder = std::filesystem::path(program).parent_path() / "stand-in-deno";
  const auto text = folder.u8string();
  return {text.begin(), text.end()};
}

std::string DenoStandIn::searchPath() { return directory() + ";C:\\windows\\system32"; }
#else
std::string DenoStandIn::directory() { return ZOLVI_STAND_IN_DENO_DIR; }

std::string DenoStandIn::searchPath() { return directory() + ":/usr/bin:/bin"; }
#endif

void DenoStandIn::answer(std::string_view out, std::string_view err,
                         std::string_view status) const {
  writeFile(home_ / "deno-answer/out", out);
  writeFile(home_ / "deno-answer/err", err);
  writeFile(home_ / "deno-answer/status", status);
}

std::filesystem::path DenoStandIn::record(const std::string& name) const {
  return home_ / "deno-record" / name;
}

std::string DenoStandIn::recorded(const std::string& name) const { return readFile(record(name)); }

bool DenoStandIn::ran() const { return std::filesystem::exists(record("args")); }

void DenoStandIn::clearRecords() const { std::filesystem::remove_all(home_ / "deno-record"); }

}  // namespace testsupport
