// The bundle endpoint answers the archive of the stored files, compressed as
// the request's Accept-Encoding allows.

#include <gtest/gtest.h>

#include "instance/http/content_coding.hpp"
#include "platform/http/content_decoder.hpp"
#include "running_instance.hpp"
#include "support/deno.hpp"

namespace zolvi::instance {
namespace {

using namespace testkit;

// Gives each test an instance of its own with the function "hello" deployed, including one shared
// file from outside the function's folder.
class BundleEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    auto deployed =
        client_.Post(deployPath("hello"), RunningInstance::keyHeader(),
                     deployForm("hello", metadataFor("hello"),
                                {{"index.ts", "import { greet } from \"../_shared/greet.ts\";\n"},
                                 {"lib/util.ts", "export const util = \"\xc3\xa9\";\n"},
                                 {"../_shared/greet.ts", "export const greet = 1;\n"}}),
                     kFormType);
    ASSERT_TRUE(deployed);
    ASSERT_EQ(deployed->status, 201) << deployed->body;
    // Without this httplib would unpack the answers itself, and the tests could not see the bytes
    // the instance sent.
    client_.set_decompress(false);
  }

  httplib::Result get(const std::string& slug, const std::string& acceptEncoding) {
    auto headers = RunningInstance::keyHeader();
    headers.emplace("Accept-Encoding", acceptEncoding);
    return client_.Get(std::string(kFunctions) + "/" + slug + "/body", headers);
  }

  // Must stay declared before client_, which is built from it and has to be destroyed first.
  RunningInstance instance_;
  httplib::Client client_ = instance_.client();
};

TEST_F(BundleEndpoint, AnswersTheDeployedFilesAsAnArchive) {
  ASSERT_EQ(testsupport::denoProblem(), "");
  const auto raw = get("hello", "identity");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->status, 200);
  EXPECT_EQ(raw->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(raw->has_header("Content-Encoding"));
  // The header is expected on the uncompressed answer too, since a cache must know that another
  // Accept-Encoding would give other bytes.
  EXPECT_EQ(raw->get_header_value("Vary"), "Accept-Encoding");

  // The files come in the order of the upload. In the raw strings \n and \" are the JSON escapes
  // themselves, so the script's final line break needs an ordinary literal.
  const auto extracted = testsupport::runExtractionScript(raw->body);
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(extracted.out,
            R"([{"name":"/index.ts","content":"import { greet } from \"../_shared/greet.ts\";\n"},)"
            R"({"name":"/lib/util.ts","content":"export const util = \"é\";\n"},)"
            R"({"name":"/_shared/greet.ts","content":"export const greet = 1;\n"}])"
            "\n");
}

TEST_F(BundleEndpoint, CompressesAsTheClientAllows) {
  // The uncompressed answer is the reference that every decoded answer below must equal byte for
  // byte.
  const auto raw = get("hello", "identity");
  ASSERT_TRUE(raw);
  ASSERT_TRUE(raw->body.starts_with("ESZIP2.3")) << raw->body;
  struct Case {
    std::string acceptEncoding;
    std::string coding;  // empty: none
  };
  // Brotli wins wherever it stands in the list, names match in any letter case, and q=0 rules a
  // coding out. A client that takes neither br nor gzip gets the plain archive, not an error.
  const std::vector<Case> cases = {
      {"br, gzip", "br"}, {"gzip, deflate, br", "br"}, {"gzip", "gzip"}, {"BR;q=0, gzip", "gzip"},
      {"deflate", ""},    {"br;q=0, gzip;q=0", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.acceptEncoding);
    const auto answer = get("hello", test.acceptEncoding);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // get_header_value gives an empty string for an absent header, so an empty coding here also
    // covers an answer without Content-Encoding.
    EXPECT_EQ(answer->get_header_value("Content-Encoding"), test.coding);
    // The tool's own decoder: what the instance sends, a download reads.
    const auto body = platform::http::decodeBody(test.coding, answer->body);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, raw->body);
  }
}

// Several Accept-Encoding lines are read as one list.
TEST_F(BundleEndpoint, ReadsSeveralAcceptEncodingLinesAsOneList) {
  auto headers = RunningInstance::keyHeader();
  headers.emplace("Accept-Encoding", "deflate");
  // Headers is a multimap, so this adds a second line and does not replace the first. "deflate"
  // alone would give no coding, so the gzip answer shows that the second line counts.
  headers.emplace("Accept-Encoding", "gzip");
  const auto answer = client_.Get(std::string(kFunctions) + "/hello/body", headers);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Encoding"), "gzip");
}

// Failures are plain JSON even when the client takes compressed answers: a
// client reads the text of a failed download as it comes.
TEST_F(BundleEndpoint, RefusesUnknownFunctionsAndMissingKeysInPlainText) {
  const auto unknown = get("nope", "br, gzip");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->get_header_value("Content-Type"), "application/json");
  EXPECT_FALSE(unknown->has_header("Content-Encoding"));
  EXPECT_EQ(unknown->body, R"({"error":"function \"nope\" not found"})");

  const auto path = std::string(kFunctions) + "/hello/body";
  // The first set has no key, the second a wrong one, and both must get the same answer. The path
  // names a deployed function, so the 401 comes from the key alone.
  for (const auto& headers : std::vector<httplib::Headers>{
           {{"Accept-Encoding", "br, gzip"}}, {{"Accept-Encoding", "gzip"}, {"apiKey", "wrong"}}}) {
    const auto refused = client_.Get(path, headers);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_FALSE(refused->has_header("Content-Encoding"));
    EXPECT_EQ(refused->body, R"({"error":"missing or wrong API key"})");
  }
}

TEST(ContentCoding, ChoosesBrotliThenGzipThenNone) {
  struct Case {
    std::string header;
    ContentCoding coding;
  };
  // "q=0.000" is zero and excludes br, while "q=0.001" still allows it. "*" stands for the codings
  // not named: alone it gives Brotli, but after "br;q=0" it leaves gzip. Names must match whole,
  // so "brotli" and "gzipped" select nothing, and blanks around a name or weight are ignored.
  const std::vector<Case> cases = {
      {"", ContentCoding::kIdentity},
      {"br", ContentCoding::kBrotli},
      {"gzip, br", ContentCoding::kBrotli},
      {" Gzip ;q=0.5 ", ContentCoding::kGzip},
      {"x-gzip", ContentCoding::kGzip},
      {"br;q=0.000, gzip", ContentCoding::kGzip},
      {"br; q=0.001", ContentCoding::kBrotli},
      {"*", ContentCoding::kBrotli},
      {"*;q=0, gzip", ContentCoding::kGzip},
      {"br;q=0, *", ContentCoding::kGzip},
      {"identity, deflate", ContentCoding::kIdentity},
      {"gzip;q=0", ContentCoding::kIdentity},
      {"brotli, gzipped", ContentCoding::kIdentity},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(chooseCoding(test.header), test.coding) << "Accept-Encoding: " << test.header;
  }
}

}  // namespace
}  // namespace zolvi::instance
