// The reader against the table of crafted archives that the parser-package
// oracle also runs, and the bounds that the table does not show.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "eszip/extract.hpp"
#include "platform/http/content_decoder.hpp"
#include "support/compress.hpp"
#include "support/eszip_archive.hpp"
#include "support/eszip_cases.hpp"

namespace {

using testsupport::ExtractedFiles;

ExtractedFiles filesOf(const eszip::SourceFiles& read) {
  ExtractedFiles files;
  for (const auto& file : read.files) files.emplace_back(file.name, std::string(file.content));
  return files;
}

TEST(EszipReader, ReadsEveryCraftedArchiveAsTheTableSays) {
  for (const auto& row : testsupport::eszipCases()) {
    SCOPED_TRACE(row.name);
    const auto read = eszip::extractSourceFiles(row.archive, platform::http::kMaxBodySize);
    if (row.files) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(filesOf(*read), *row.files);
    } else {
      ASSERT_FALSE(read.has_value()) << "read " << read->files.size() << " files";
      EXPECT_NE(read.error().message.find(row.errorContains), std::string::npos)
          << read.error().message;
      const bool unknownFormat =
          read.error().message.find("unknown archive format") != std::string::npos;
      EXPECT_EQ(read.error().kind,
                unknownFormat ? platform::ErrorKind::kOpen : platform::ErrorKind::kDecode);
    }
  }
}

TEST(EszipReader, FilesAreViewsIntoTheArchiveItHolds) {
  testsupport::EszipArchive archive;
  archive.module("---SUPABASE-ESZIP-VERSION-ESZIP---", "2")
      .module("file:///a.ts", std::string(100'000, 'a'));
  const auto read = eszip::extractSourceFiles(archive.bytes(), platform::http::kMaxBodySize);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->files.size(), 1U);
  const auto& held = read->archive;
  EXPECT_GE(read->files[0].content.data(), held.data());
  EXPECT_LE(read->files[0].content.data() + read->files[0].content.size(),
            held.data() + held.size());
}

TEST(EszipReader, HoldsAtMostTheBoundOfHeaderEntries) {
  for (const std::size_t entries : {std::size_t{100'000}, std::size_t{100'001}}) {
    SCOPED_TRACE(entries);
    testsupport::EszipArchive archive;
    archive.module("---SUPABASE-ESZIP-VERSION-ESZIP---", "2");
    for (std::size_t i = 1; i < entries; ++i) archive.redirect("r" + std::to_string(i), "x");
    const auto read = eszip::extractSourceFiles(archive.bytes(), platform::http::kMaxBodySize);
    if (entries == 100'000) {
      EXPECT_TRUE(read.has_value()) << read.error().message;
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, "the header holds more than 100000 entries");
    }
  }
}

TEST(EszipReader, ABrotliWrappedArchiveIsDecodedWithinItsBound) {
  const auto bomb =
      eszip::extractSourceFiles("EZBR" + testsupport::brotliOfZeros(2 << 20), 1 << 20);
  ASSERT_FALSE(bomb.has_value());
  EXPECT_EQ(bomb.error().kind, platform::ErrorKind::kDecode);
  EXPECT_NE(bomb.error().message.find("1 MiB"), std::string::npos) << bomb.error().message;
}

TEST(EszipReader, ALongRedirectChainCostsNoStack) {
  testsupport::EszipArchive archive;
  archive.module("---SUPABASE-ESZIP-VERSION-ESZIP---", "2");
  constexpr int kHops = 50'000;
  for (int i = 0; i < kHops; ++i) {
    archive.redirect("file:///r" + std::to_string(i), "file:///r" + std::to_string(i + 1));
  }
  archive.module("file:///r" + std::to_string(kHops), "end");
  const auto read = eszip::extractSourceFiles(archive.bytes(), platform::http::kMaxBodySize);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->files.size(), std::size_t{kHops} + 1);
  EXPECT_EQ(read->files.front().content, "end");
}

// Slot offsets come from the archive: ones that all fall into one bucket of
// a hash map keyed by the offset (multiples of 42043, a bucket count that
// libstdc++'s map of some 40,000 entries has) must cost no more to claim than
// offsets spread anywhere else.
TEST(EszipReader, SlotOffsetsChosenToCollideCostNoMoreThanOthers) {
  const auto secondsToRead = [](std::uint32_t step) {
    testsupport::EszipArchive archive;
    archive.module("---SUPABASE-ESZIP-VERSION-ESZIP---", "2");
    for (std::uint32_t k = 1; k < 42'043; ++k) {
      archive.moduleAt("m" + std::to_string(k), k * step, 1, 0, k * step, 1);
    }
    const std::string bytes = archive.bytes();
    const auto start = std::chrono::steady_clock::now();
    const auto read = eszip::extractSourceFiles(bytes, platform::http::kMaxBodySize);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(read.has_value()) << read.error().message;
    return took.count();
  };
  const double spread = secondsToRead(42'041);
  const double colliding = secondsToRead(42'043);
  EXPECT_LT(colliding, 5 * spread + 0.25) << "spread offsets took " << spread << " s";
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
  std::mt19937_64 random(1);
  Word one = 0;
  Word other = kHighBits;
  while ((other & kHighBits) != 0) {
    one = random() & ~kHighBits;
    other = unmix(mix(one) ^ (Word{1} << 63));
  }
  std::string pairs[2] = {std::string(16, '\0'), std::string(16, '\0')};
  for (int half = 0; half < 2; ++half) {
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

// Specifiers come from the archive: ones made to share one hash value must
// cost no more to read and look up than any others of their length.
TEST(EszipReader, SpecifiersOfOneHashCostNoMoreThanOthers) {
  const auto secondsToRead = [](const std::vector<std::string>& specifiers) {
    testsupport::EszipArchive archive;
    archive.module("---SUPABASE-ESZIP-VERSION-ESZIP---", "2");
    for (const auto& specifier : specifiers) archive.redirect(specifier, "file:///a.ts");
    archive.module("file:///a.ts", "A");
    const std::string bytes = archive.bytes();
    const auto start = std::chrono::steady_clock::now();
    const auto read = eszip::extractSourceFiles(bytes, platform::http::kMaxBodySize);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(read.has_value()) << read.error().message;
    return took.count();
  };
  const std::vector<std::string> colliding = specifiersOfOneHash();
  std::vector<std::string> spread;
  for (std::size_t i = 0; i < colliding.size(); ++i) {
    std::string specifier = std::to_string(i);
    specifier.resize(colliding[i].size(), 'x');
    spread.push_back(std::move(specifier));
  }
  const double usual = secondsToRead(spread);
  const double sharing = secondsToRead(colliding);
  EXPECT_LT(sharing, 5 * usual + 0.25) << "spread specifiers took " << usual << " s";
}

}  // namespace
