// Bundles are sent as they are read from the store: the bytes of every
// coding are those of the archive built whole, for files that span many
// pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "eszip/writer.hpp"
#include "instance/api/function_bundle.hpp"
#include "instance/http/content_coding.hpp"
#include "instance/store/postgres_store.hpp"
#include "running_instance.hpp"
#include "support/postgres.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;

// The generator starts from `seed` alone, so each run tests the same bytes. Such bytes hardly
// compress, which keeps the coded body about as long as the input and makes it span many pieces.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

std::string repeatedText(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "export const value" + std::to_string(line % 97) + " = " + std::to_string(line) + ";\n";
  }
  // The loop ends with the first line that reaches or passes `size`; the cut gives the exact
  // length, often in the middle of a line.
  text.resize(size);
  return text;
}

// Serves its own copy of the bytes once, front to back. size() stays the full length however much
// was read, and a read at the end gives 0, which readAll() takes as the end.
class StringSource final : public BodySource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  platform::Result<std::size_t> read(std::span<char> into) override {
    // offset_ never passes the size, so the subtraction cannot wrap. A body of 2500 bytes read in
    // pieces of 1000 gives 1000, 1000, 500 and then 0.
    const auto count = std::min(into.size(), bytes_.size() - offset_);
    std::memcpy(into.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

// All of a source, read in pieces of `piece` bytes.
std::string readAll(BodySource& source, std::size_t piece) {
  std::string all;
  std::string buffer(piece, '\0');
  while (true) {
    auto got = source.read(buffer);
    EXPECT_TRUE(got.has_value()) << got.error().message;
    // EXPECT_TRUE only records a failed read and goes on, so the loop must leave here itself; what
    // was read so far is returned and fails the caller's comparison too.
    if (!got || *got == 0) return all;
    // A read may fill less than the buffer, and what lies behind the first *got bytes is left over
    // from an earlier piece.
    all.append(buffer, 0, *got);
  }
}

// The pieces must not show in the coded bytes: encoding from a source has to give exactly what
// encodeBody() gives for the same body in one go. The empty body is a case of its own, as its
// coding is still a stream with bytes in it.
TEST(ContentCoding, EncodesASourceInPiecesAsTheWholeBody) {
  const std::vector<std::string> bodies = {"", "ESZIP2.3", randomBytes(200'000, 1),
                                           repeatedText(std::size_t{1} << 20)};
  for (const auto coding : {ContentCoding::kBrotli, ContentCoding::kGzip}) {
    for (const auto& body : bodies) {
      SCOPED_TRACE(std::string(codingName(coding)) + ", " + std::to_string(body.size()) + " bytes");
      const auto whole = encodeBody(body, coding);
      ASSERT_TRUE(whole.has_value()) << whole.error().message;
      auto pieces = encodeSource(std::make_unique<StringSource>(body), coding);
      ASSERT_TRUE(pieces.has_value()) << pieces.error().message;
      // Asked before the first read: the coded length must be known before any coded byte is
      // taken.
      EXPECT_EQ((*pieces)->size(), whole->size());
      // Compared inside EXPECT_TRUE, so a mismatch does not print two bodies of up to hundreds of
      // kilobytes.
      EXPECT_TRUE(readAll(**pieces, 1000) == *whole);
    }
  }
}

// A source that ends before its length is a failure, not a short body.
TEST(ContentCoding, RefusesASourceThatEndsEarly) {
  class Short final : public BodySource {
   public:
    std::uint64_t size() const override { return 100; }
    platform::Result<std::size_t> read(std::span<char> /*into*/) override { return std::size_t{0}; }
  };
  for (const auto coding : {ContentCoding::kBrotli, ContentCoding::kGzip}) {
    // The error must come from encodeSource() itself, not from a later read of the coded source,
    // so the missing 100 bytes have to be noticed before it returns.
    EXPECT_FALSE(encodeSource(std::make_unique<Short>(), coding).has_value());
  }
}

// The bundle as a source, read in pieces that fall across every boundary
// of the archive: the bytes of the writer's archive of the same modules.
TEST(FunctionBundle, StreamedInAnyPiecesIsTheWholeArchive) {
  // "lib/util.ts" and "./lib/util.ts" name the same module. The later content wins but keeps the
  // place of the first, so the archive holds "replaced" between the empty file and the Wasm file.
  const std::vector<UploadedFile> files = {{"index.ts", repeatedText(150'000)},
                                           {"empty.ts", ""},
                                           {"lib/util.ts", "first upload"},
                                           {"module.wasm", randomBytes(70'000, 2)},
                                           {"./lib/util.ts", "replaced"}};
  const auto expected = eszip::writeArchive({{kVersionSpecifier, kBundleVersion},
                                             {"file:///index.ts", files[0].content},
                                             {"file:///empty.ts", ""},
                                             {"file:///lib/util.ts", "replaced"},
                                             {"file:///module.wasm", files[3].content}});
  ASSERT_TRUE(expected.has_value()) << expected.error().message;
  // Pieces of 1 byte put a break at every position, while 1 << 20 exceeds the whole archive of
  // some 220,000 bytes. Reading uses a source up, so each size gets a new one.
  for (const std::size_t piece : {1, 7, 4096, 65536, 1 << 20}) {
    SCOPED_TRACE(piece);
    auto source = streamFunctionBundle(std::make_unique<FilesInMemory>(files));
    ASSERT_TRUE(source.has_value()) << source.error().message;
    EXPECT_EQ((*source)->size(), expected->size());
    EXPECT_TRUE(readAll(**source, piece) == *expected);
  }
}

// Through the instance: the store's files read in pieces, in every coding.
void expectLargeFilesWholeInEveryCoding(RunningInstance& instance) {
  auto client = instance.client();
  // Otherwise the client would decode the answer, and its body could not be compared with the
  // coded bytes.
  client.set_decompress(false);
  const std::vector<FormFile> uploaded = {{"index.ts", repeatedText(300'000)},
                                          {"data.bin", randomBytes(200'000, 3)},
                                          {"small.ts", "export {};\n"}};
  const auto deployed = client.Post(deployPath("big"), RunningInstance::keyHeader(),
                                    deployForm("big", metadataFor("big"), uploaded), kFormType);
  ASSERT_TRUE(deployed);
  // 201 is the answer for a new function, so the store handed in must not hold "big" yet.
  ASSERT_EQ(deployed->status, 201) << deployed->body;
  const auto archive = eszip::writeArchive({{kVersionSpecifier, kBundleVersion},
                                            {"file:///index.ts", uploaded[0].content},
                                            {"file:///data.bin", uploaded[1].content},
                                            {"file:///small.ts", uploaded[2].content}});
  ASSERT_TRUE(archive.has_value());
  for (const auto coding :
       {ContentCoding::kIdentity, ContentCoding::kGzip, ContentCoding::kBrotli}) {
    const std::string name(coding == ContentCoding::kIdentity ? "identity" : codingName(coding));
    SCOPED_TRACE(name);
    auto headers = RunningInstance::keyHeader();
    headers.emplace("Accept-Encoding", name);
    const auto answer = client.Get(std::string(kFunctions) + "/big/body", headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The whole archive coded in one go is the measure: the instance has to send the same bytes
    // and announce their exact number, though it reads the files in pieces.
    const auto expected = encodeBody(*archive, coding);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(answer->get_header_value("Content-Length"), std::to_string(expected->size()));
    EXPECT_TRUE(answer->body == *expected);
  }
  // This request sets no Accept-Encoding of its own, and the length must be that of the uncoded
  // archive, with no body behind it.
  auto head = client.Head(std::string(kFunctions) + "/big/body", RunningInstance::keyHeader());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(archive->size()));
  EXPECT_TRUE(head->body.empty());
}

TEST(StreamedBundle, LargeFilesArriveWholeInEveryCoding) {
  RunningInstance instance;
  expectLargeFilesWholeInEveryCoding(instance);
}

// The same from the PostgreSQL store, whose readers the listener's thread
// reads while the store's connection serves the API's workers.
TEST(PostgresStreamedBundle, LargeFilesArriveWholeInEveryCoding) {
  auto server = testsupport::sharedPostgres();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  // A database of its own keeps the deploy of "big" a first one, as the 201 above demands.
  auto database = (*server)->createDatabase();
  ASSERT_TRUE(database.has_value()) << database.error().message;
  auto store = PostgresStore::open({*database});
  ASSERT_TRUE(store.has_value()) << store.error().message;
  // The instance takes over the store. Declared last, it is destroyed first, while the database
  // and the server are still there.
  RunningInstance instance(std::unique_ptr<Store>(std::move(*store)));
  expectLargeFilesWholeInEveryCoding(instance);
}

}  // namespace
}  // namespace zolvi::instance
