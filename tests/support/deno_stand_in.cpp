#include "support/deno_stand_in.hpp"

#include <fstream>

#include "support/files.hpp"

namespace testsupport {
namespace {

void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

DenoStandIn::DenoStandIn(std::filesystem::path home) : home_(std::move(home)) {}

std::string DenoStandIn::directory() { return ZOLVI_STAND_IN_DENO_DIR; }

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
