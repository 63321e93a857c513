// The real extractor over the in-process reader: what it adds to the reader
// (the files' hold on their archive, the formats it names, the bound it
// hands on); the reader's own rules are tested with it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/extractor.hpp"
#include "eszip/writer.hpp"
#include "support/compress.hpp"

namespace {

using zolvi::client::ArchiveExtractor;
using zolvi::model::DownloadedFile;

constexpr std::size_t kBound = std::size_t{1} << 20;
const std::string kWasm("\0asm\x01\0\0\0\xff\xfe\x80", 11);

std::string archiveOf(const std::vector<eszip::Module>& modules) {
  auto archive = eszip::writeArchive(modules);
  EXPECT_TRUE(archive.has_value());
  return archive.value_or("");
}

const std::string& anArchive() {
  static const std::string archive = archiveOf({{"---SUPABASE-ESZIP-VERSION-ESZIP---", "2"},
                                                {"file:///index.ts", "export {};\n"},
                                                {"file:///lib/add.wasm", kWasm}});
  return archive;
}

// A file taken out of the list keeps its bytes after the list and the
// extractor are gone: its content holds the archive (AddressSanitizer sees a
// view that does not).
TEST(ArchiveExtractor, AFileKeepsItsArchiveAlive) {
  DownloadedFile kept;
  {
    const ArchiveExtractor extractor(kBound);
    auto files = extractor.extract(anArchive());
    ASSERT_TRUE(files) << files.error().message;
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].Name, "/index.ts");
    EXPECT_EQ((*files)[0].Content, "export {};\n");
    kept = std::move((*files)[1]);
  }
  EXPECT_EQ(kept.Name, "/lib/add.wasm");
  EXPECT_EQ(kept.Content.str(), kWasm);
}

// What fails, and how: an archive of another format says which formats this
// tool reads; a damaged one keeps the reader's message; a brotli-wrapped one
// is decoded within the bound the extractor was given.
TEST(ArchiveExtractor, FailuresAndTheBoundOfTheWrappedForm) {
  const std::string wrapped = "EZBR" + testsupport::brotli(anArchive());
  struct Case {
    std::string what;
    std::string bundle;
    std::size_t bound;
    std::string message;  // empty: it reads
    platform::ErrorKind kind = platform::ErrorKind::kOther;
  };
  const std::vector<Case> cases = {
      {"another format", "PK\x03\x04 a zip", kBound,
       "unknown archive format (it starts with \"PK\\x03\\x04 a z\"); this zolvi reads ESZIP_V2 "
       "to ESZIP2.3",
       platform::ErrorKind::kOpen},
      {"the wrapped form within its bound", wrapped, anArchive().size(), ""},
      {"the wrapped form past its bound", wrapped, anArchive().size() - 1, "-",
       platform::ErrorKind::kDecode},
      {"cut short", anArchive().substr(0, anArchive().size() - 3), kBound, "-",
       platform::ErrorKind::kDecode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto files = ArchiveExtractor(c.bound).extract(c.bundle);
    if (c.message.empty()) {
      ASSERT_TRUE(files) << files.error().message;
      EXPECT_EQ(files->size(), 2u);
      continue;
    }
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().kind, c.kind);
    if (c.message != "-") {
      EXPECT_EQ(files.error().message, c.message);
    } else {
      EXPECT_EQ(files.error().message.find("this zolvi reads"), std::string::npos)
          << files.error().message;
    }
  }
}

}  // namespace
