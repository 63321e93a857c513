// Archives whose numbers an attacker chooses so that a hash map of the reader
// would put everything into one bucket: slot offsets that are multiples of a
// bucket count, and specifiers that libstdc++'s std::hash maps to one value.
// Each is read beside an archive of the same shape with ordinary numbers, in
// the same run, and the ratio of the two times is printed with PASS or MISS.
// Target: the hostile archive costs at most 5 times the ordinary one.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "eszip/extract.hpp"
#include "platform/http/content_decoder.hpp"
#include "support/eszip_archive.hpp"

namespace {

constexpr int kRuns = 5;
constexpr double kTarget = 5.0;
constexpr std::string_view kVersion = "---SUPABASE-ESZIP-VERSION-ESZIP---";

// The median of kRuns reads of `bytes`, in seconds; false in `ok` when a read fails.
double medianSecondsToRead(const std::string& bytes, bool& ok) {
  std::vector<double> seconds;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto read = eszip::extractSourceFiles(bytes, platform::http::kMaxBodySize);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ok = ok && read.has_value();
    seconds.push_back(took.count());
  }
  std::ranges::sort(seconds);
  return seconds[kRuns / 2];
}

// 42,042 modules whose slots sit at multiples of `step`: 42043 is a bucket
// count that libstdc++'s map of some 40,000 entries has, 42041 is not.
std::string slotsEvery(std::uint32_t step) {
  testsupport::EszipArchive archive;
  archive.module(kVersion, "2");
  for (std::uint32_t k = 1; k < 42'043; ++k) {
    archive.moduleAt("m" + std::to_string(k), k * step, 1, 0, k * step, 1);
  }
  return archive.bytes();
}

// 2^16 specifiers of 256 bytes that libstdc++'s std::hash gives one value:
// it mixes each 8-byte word w into the hash h as h = (h ^ f(w)) * m, with f
// invertible, so two words whose f differ only in the top bit followed by two
// more of the same kind leave h as it was, whatever h was. Each of 16 pairs
// of words is one of two such pairs, all of them ASCII.
std::vector<std::string> specifiersOfOneHash() {
  using Word = std::uint64_t;
  constexpr Word kMul = 0xc6a4a7935bd1e995ULL;
  Word inverse = kMul;  // Newton's steps towards kMul's inverse mod 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  const auto mix = [&](Word w) {
    w *= kMul;
    w ^= w >> 47;
    return w * kMul;
  };
  const auto unmix = [&](Word w) {
    w *= inverse;
    w ^= w >> 47;
    return w * inverse;
  };
  constexpr Word kHighBits = 0x8080808080808080ULL;
  // A fixed seed: the same colliding set on every run.
  std::mt19937_64 random(1);  // NOLINT(cert-msc51-cpp)
  Word one = 0;
  Word other = kHighBits;
  while ((other & kHighBits) != 0) {
    one = random() & ~kHighBits;
    other = unmix(mix(one) ^ (Word{1} << 63));
  }
  std::string pairs[2] = {std::string(16, '\0'), std::string(16, '\0')};
  for (std::size_t half = 0; half < 2; ++half) {
    std::memcpy(pairs[0].data() + 8 * half, &one, 8);
    std::memcpy(pairs[1].data() + 8 * half, &other, 8);
  }
  std::vector<std::string> specifiers;
  for (std::uint32_t bits = 0; bits < (1U << 16); ++bits) {
    std::string specifier;
    for (int i = 0; i < 16; ++i) specifier += pairs[(bits >> i) & 1];
    specifiers.push_back(std::move(specifier));
  }
  return specifiers;
}

// The same number of specifiers of the same length, with nothing in common.
std::vector<std::string> ordinaryLike(const std::vector<std::string>& specifiers) {
  std::vector<std::string> ordinary;
  for (std::size_t i = 0; i < specifiers.size(); ++i) {
    std::string specifier = std::to_string(i);
    specifier.resize(specifiers[i].size(), 'x');
    ordinary.push_back(std::move(specifier));
  }
  return ordinary;
}

std::string redirectsFrom(const std::vector<std::string>& specifiers) {
  testsupport::EszipArchive archive;
  archive.module(kVersion, "2");
  for (const auto& specifier : specifiers) archive.redirect(specifier, "file:///a.ts");
  archive.module("file:///a.ts", "A");
  return archive.bytes();
}

// One row: both medians, their ratio and the verdict; false on a MISS or a failed read.
bool compare(const char* what, const std::string& hostile, const std::string& ordinary) {
  bool ok = true;
  const double usual = medianSecondsToRead(ordinary, ok);
  const double attacked = medianSecondsToRead(hostile, ok);
  const double ratio = attacked / usual;
  const bool pass = ok && ratio <= kTarget;
  std::printf("  %-44s %8.1f ms  (ordinary %.1f ms)\n", what, attacked * 1e3, usual * 1e3);
  std::printf("  hostile / ordinary %31s= %5.2f  (target <= %.0f)  %s\n", "", ratio, kTarget,
              ok ? (pass ? "PASS" : "MISS") : "FAILED TO READ");
  return pass;
}

}  // namespace

int main() {
  std::printf("== hostile archives: numbers chosen to share one hash bucket, median of %d ==\n",
              kRuns);
  bool pass = compare("42,042 slots at multiples of a bucket count", slotsEvery(42'043),
                      slotsEvery(42'041));
  const std::vector<std::string> colliding = specifiersOfOneHash();
  pass = compare("65,536 specifiers of one std::hash value", redirectsFrom(colliding),
                 redirectsFrom(ordinaryLike(colliding))) &&
         pass;
  return pass ? 0 : 1;
}
