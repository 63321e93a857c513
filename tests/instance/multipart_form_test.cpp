/*
 * Feeds hand-written forms to isMultipartForm and readMultipartForm and checks the parts or the
 * refusal that comes back. The form tests go through the read helper, which fills a RequestBuffer
 * and hands it to the reader with a media type. Bodies use the boundary XyZ, so a delimiter line
 * is --XyZ and the closing one --XyZ--.
 */
#include "instance/api/multipart_form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zolvi::instance {
namespace {

constexpr char kType[] = "multipart/form-data; boundary=XyZ";

// The buffer ends with this call, so the parts returned must hold text of their own. EXPECT is
// used because ASSERT cannot stand in a function that returns a value.
platform::Result<std::vector<FormPart>> read(std::string_view type, std::string_view text) {
  RequestBuffer body;
  EXPECT_TRUE(body.append(text));
  return readMultipartForm(type, body);
}

TEST(MultipartForm, KnowsItsMediaTypeInAnyCapitalisation) {
  EXPECT_TRUE(isMultipartForm("multipart/form-data; boundary=x"));
  EXPECT_TRUE(isMultipartForm("Multipart/Form-Data"));
  EXPECT_FALSE(isMultipartForm("multipart/mixed; boundary=x"));
  EXPECT_FALSE(isMultipartForm("application/json"));
}

// The names keep their escapes; contents are taken byte for byte, a delimiter
// split across the reader's pieces included.
TEST(MultipartForm, ReadsPartsInOrderWithTheirNamesAsSent) {
  // Each of the 204800 carriage returns could begin a delimiter, so the reader meets one false
  // start after another.
  const std::string large(std::size_t{200} * 1024, '\r');
  // The --XyW line differs from a delimiter in its last letter alone and so stays content; the
  // text after --XyZ-- must yield no fourth part.
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"slug\"\r\n\r\nhello\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=metadata\r\n\r\n{}\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"we\\\"ird.ts\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      large + "\r\n--XyW\r\n--XyZ--\r\nepilogue";
  for (const std::string& type : {std::string(kType), std::string("multipart/form-data; "
                                                                  "boundary=\"XyZ\"; charset=x")}) {
    auto parts = read(type, body);
    ASSERT_TRUE(parts.has_value()) << parts.error().message;
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "slug");
    EXPECT_EQ((*parts)[0].content, "hello");
    EXPECT_EQ((*parts)[1].name, "metadata");
    EXPECT_EQ((*parts)[1].filename, "");
    EXPECT_EQ((*parts)[2].filename, "we\\\"ird.ts");
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 200 KiB.
    EXPECT_TRUE((*parts)[2].content == large + "\r\n--XyW");
  }
}

TEST(MultipartForm, RefusesWhatIsNoForm) {
  // A sound part, so that a row built on it fails for the defect it names and not for the part
  // itself.
  const std::string part = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
  const struct {
    const char* what;
    std::string type;
    std::string body;
  } cases[] = {
      {"no boundary", "multipart/form-data", part + "--XyZ--"},
      {"an empty body", kType, ""},
      {"a preamble", kType, "hello\r\n" + part + "--XyZ--"},
      {"no closing delimiter", kType, part},
      {"a part cut in its head", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\""},
      {"no Content-Disposition", kType, "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--"},
      {"no name", kType,
       "--XyZ\r\nContent-Disposition: form-data; filename=\"f\"\r\n\r\n\r\n--XyZ--"},
      {"an unclosed quote", kType,
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\n\r\n--XyZ--"},
      {"not form-data", kType,
       "--XyZ\r\nContent-Disposition: attachment; name=a\r\n\r\n\r\n--XyZ--"},
      {"junk after a delimiter", kType, part + "--XyZjunk\r\n--XyZ--"},
      {"a part head without end", kType, "--XyZ\r\nX: " + std::string(std::size_t{20} << 10, 'a')},
  };
  for (const auto& c : cases) {
    auto parts = read(c.type, c.body);
    ASSERT_FALSE(parts.has_value()) << c.what;
    EXPECT_EQ(parts.error().message, "the multipart form is malformed") << c.what;
  }
}

}  // namespace
}  // namespace zolvi::instance
