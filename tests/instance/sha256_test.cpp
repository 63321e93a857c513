/*
 * Checks the SHA-256 hex digest against fixed answers and the text comparison on equal, prefix,
 * repeated, empty and NUL-holding inputs.
 */
#include "instance/store/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvi::instance {
namespace {

// Padding adds one marker byte and an 8-byte length, so 55 bytes fill a 64-byte block exactly (55
// + 1 + 8) and 56 spill into a second; 119 and 120 do the same one block later.
TEST(Sha256, MatchesKnownDigestsAcrossBlockBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Lengths 55 to 65 and 119/120 move the length field across one and two
  // padding blocks, where a padding mistake shows.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The length tells the cases apart, since most inputs are runs of one letter.
    EXPECT_EQ(sha256Hex(c.input), c.digest) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Sha256, ConstantTimeEqualsComparesWholeTexts) {
  EXPECT_TRUE(constantTimeEquals("key", "key"));
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_FALSE(constantTimeEquals("key", "Key"));
  // A comparison that stopped at the shorter text would accept this prefix.
  EXPECT_FALSE(constantTimeEquals("key", "key2"));
  // An empty second text leaves no byte to wrap around to.
  EXPECT_FALSE(constantTimeEquals("key", ""));
  EXPECT_FALSE(constantTimeEquals("", "key"));
  // Past the expected end the comparison wraps around it: a repeat is no match.
  EXPECT_FALSE(constantTimeEquals("keykey", "key"));
  // The explicit length keeps the bytes after the NUL; without it the literal would end at "k" and
  // match.
  EXPECT_FALSE(constantTimeEquals(std::string("k\0y", 3), "k"));
}

}  // namespace
}  // namespace zolvi::instance
