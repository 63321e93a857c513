// The reader against the table of crafted archives that the parser-package
// oracle also runs, and the bounds that the table does not show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eszip/extract.hpp"
#include "platform/http/content_decoder.hpp"
#include "support/compress.hpp"
#include "support/eszip_archive.hpp"
#include "support/eszip_cases.hpp"

namespace {

using testsupport::ExtractedFiles;

// Copies every content view into a string of its own, in the reader's order, so that the
// comparison with a table row covers order as well as bytes.
ExtractedFiles filesOf(const eszip::SourceFiles& read) {
  ExtractedFiles files;
  for (const auto& file : read.files) files.emplace_back(file.name, std::string(file.content));
  return files;
}

TEST(EszipReader, ReadsEveryCraftedArchiveAsTheTableSays) {
  for (const auto& row : testsupport::eszipCases()) {
    SCOPED_TRACE(row.name);
    const auto read = eszip::extractSourceFiles(row.archive, platform::http::kMaxBodySize);
    // A row with files must read, one without must fail. The streamed text is evaluated only when
    // its assertion fails, so neither error() nor read-> is used in the wrong state.
    if (row.files) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(filesOf(*read), *row.files);
    } else {
      ASSERT_FALSE(read.has_value()) << "read " << read->files.size() << " files";
      EXPECT_NE(read.error().message.find(row.errorContains), std::string::npos)
          << read.error().message;
      // The table has no column for the error kind, so it follows from the message: an unknown
      // format is kOpen, every other refusal kDecode.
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
  // Both ends of the content must lie within the held archive; a copied content would have its
  // bytes elsewhere.
  EXPECT_GE(read->files[0].content.data(), held.data());
  EXPECT_LE(read->files[0].content.data() + read->files[0].content.size(),
            held.data() + held.size());
}

TEST(EszipReader, HoldsAtMostTheBoundOfHeaderEntries) {
  for (const std::size_t entries : {std::size_t{100'000}, std::size_t{100'001}}) {
    SCOPED_TRACE(entries);
    testsupport::EszipArchive archive;
    archive.module("---SUPABASE-ESZIP-VERSION-ESZIP---", "2");
    // The version module is an entry too, so counting starts at 1: for 100,000 entries the loop
    // adds 99,999 redirects. Their target "x" does not exist, which must not make the read fail.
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
  // 2 MiB of zeros compress to very little, so only a check on the decoded size can stop them at
  // the 1 MiB bound.
  const auto bomb =
      eszip::extractSourceFiles("EZBR" + testsupport::brotliOfZeros(2 << 20), 1 << 20);
  ASSERT_FALSE(bomb.has_value());
  EXPECT_EQ(bomb.error().kind, platform::ErrorKind::kDecode);
  EXPECT_NE(bomb.error().message.find("1 MiB"), std::string::npos) << bomb.error().message;
}

TEST(EszipReader, ALongRedirectChainCostsNoStack) {
  testsupport::EszipArchive archive;
  archive.module("---SUPABASE-ESZIP-VERSION-ESZIP---", "2");
  // With the end module and the version module this makes 50,002 entries, below the bound of
  // 100,000, so the header limit does not end the test early.
  constexpr int kHops = 50'000;
  for (int i = 0; i < kHops; ++i) {
    archive.redirect("file:///r" + std::to_string(i), "file:///r" + std::to_string(i + 1));
  }
  archive.module("file:///r" + std::to_string(kHops), "end");
  const auto read = eszip::extractSourceFiles(archive.bytes(), platform::http::kMaxBodySize);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // Each of the 50,000 redirects yields a file, and so does the module they lead to; the version
  // module yields none.
  ASSERT_EQ(read->files.size(), std::size_t{kHops} + 1);
  EXPECT_EQ(read->files.front().content, "end");
}

}  // namespace
