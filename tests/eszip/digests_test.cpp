/*
 * Checks the XXH3 and SHA-256 digests against fixed values, then uses digests of one short text to
 * test how digestMatches() treats each kind of checksum and each stated length.
 */
#include "eszip/digests.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.hpp"
#include "platform/text/hex.hpp"

namespace eszip {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // The cast keeps a byte above 7F from being shifted as a negative number. The next line passes
    // the whole byte and relies on lowerHexDigit() to use its low four bits.
    out += platform::text::lowerHexDigit(static_cast<unsigned char>(c) >> 4);
    out += platform::text::lowerHexDigit(static_cast<unsigned char>(c));
  }
  return out;
}

TEST(EszipDigests, KnownValues) {
  EXPECT_EQ(hex(xxh3Digest("")), "2d06800538d394c2");
  EXPECT_EQ(hex(xxh3Digest("abc")), "78af5f94892f3950");
  const auto sha = platform::sha256("abc");
  ASSERT_TRUE(sha.has_value());
  EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(sha->data()), sha->size())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(EszipDigests, ADigestMatchesOnlyWithItsExactLength) {
  const std::string xxh3 = xxh3Digest("data");
  const auto sha = platform::sha256("data");
  ASSERT_TRUE(sha.has_value());
  const std::string sha256(reinterpret_cast<const char*>(sha->data()), sha->size());
  struct Case {
    Checksum checksum;
    std::string digest;
    bool matches;
  };
  // In each row the digest is as long as its checksum states, so a refusal is about the length
  // being wrong for the kind: a SHA-256 cut to 8 bytes fails although those bytes are right. An
  // unknown kind accepts anything, even "junk".
  const Case cases[] = {
      {{ChecksumKind::kNone, 0, 0}, "", true},
      {{ChecksumKind::kNone, 0, 4}, std::string(4, '\0'), false},
      {{ChecksumKind::kSha256, 1, 32}, sha256, true},
      {{ChecksumKind::kSha256, 1, 8}, sha256.substr(0, 8), false},
      {{ChecksumKind::kXxh3, 2, 8}, xxh3, true},
      {{ChecksumKind::kXxh3, 2, 9}, xxh3 + '\0', false},
      {{ChecksumKind::kUnknown, 9, 4}, "junk", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(checksumName(test.checksum) + " of " + std::to_string(test.digest.size()));
    const auto matches = digestMatches(test.checksum, "data", test.digest);
    ASSERT_TRUE(matches.has_value());
    EXPECT_EQ(*matches, test.matches);
  }
}

}  // namespace
}  // namespace eszip
