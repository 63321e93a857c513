/*
 * Builds a JSON array in one string, appending one object per index whose values all follow from
 * that index, so a longer list begins with the same objects as a shorter one.
 */
#include "function_list.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

namespace bench {
namespace {

// Deterministic stand-ins for ids and hashes: the same list on every run.
std::string pseudoHex(std::uint64_t seed, std::size_t digits) {
  std::string hex;
  // The + 1 starts seed 0 at 1, since the shifts and XORs below would keep a zero state at zero.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  while (hex.size() < digits) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    fmt::format_to(std::back_inserter(hex), "{:016x}", state);
  }
  hex.resize(digits);
  return hex;
}

std::string uuidFor(std::size_t index) {
  const std::string hex = pseudoHex(index, 32);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

// Index 6 gives function-00007, ACTIVE, version 7, created 360000 ms after the base, with
// verify_jwt and import_map both true.
void appendFunction(std::string& json, std::size_t index) {
  constexpr std::int64_t kEpochMillis = 1700000000000;
  const std::string slug = fmt::format("function-{:05}", index + 1);
  const std::int64_t created = kEpochMillis + static_cast<std::int64_t>(index) * 60000;
  auto out = std::back_inserter(json);
  fmt::format_to(
      out,
      "{{\"id\":\"{}\",\"slug\":\"{}\",\"name\":\"Function {:05}\",\"status\":\"{}\","
      "\"version\":{},\"created_at\":{},\"updated_at\":{},\"verify_jwt\":{},"
      "\"import_map\":{},\"entrypoint_path\":\"file:///home/deno/functions/{}/index.ts\"",
      uuidFor(index), slug, index + 1, index % 7 == 0 ? "REMOVED" : "ACTIVE", index % 40 + 1,
      created, created + 3600000, index % 2 == 0, index % 3 == 0, slug);
  if (index % 3 == 0) {
    fmt::format_to(out, R"(,"import_map_path":"file:///home/deno/functions/{}/deno.json")", slug);
  }
  // Closes the object opened above. The offset keeps the hash seeds apart from the id seeds for up
  // to 1000003 functions.
  fmt::format_to(out, R"(,"ezbr_sha256":"{}"}})", pseudoHex(index + 1000003, 64));
}

}  // namespace

std::string functionListJson(std::size_t count) {
  std::string json = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) json += ',';
    appendFunction(json, i);
  }
  json += ']';
  return json;
}

}  // namespace bench
