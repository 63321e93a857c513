#include <fmt/format.h>

#include "model/downloaded_file.hpp"
#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

using Field = std::string DownloadedFile::*;

struct FieldSpec {
  std::string_view key;
  Field field;
};

constexpr FieldSpec kFields[] = {{"name", &DownloadedFile::Name},
                                 {"content", &DownloadedFile::Content}};

const FieldSpec* fieldFor(std::string_view key) {
  return platform::json::matchMemberName(kFields, key, &FieldSpec::key);
}

class FileListReader : public platform::json::SaxReader {
 public:
  std::vector<DownloadedFile> files;

  bool null() override {
    if (skipping()) return true;
    if (depth_ == 1) files.emplace_back();  // a null element is an empty file
    field_ = nullptr;                       // at depth 2: null leaves the field empty
    return true;  // at depth 0: null in place of the array is an empty list
  }
  bool boolean(bool /*value*/) override { return scalar("bool"); }
  bool number_integer(number_integer_t value) override {
    return scalar("number " + fmt::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar("number " + fmt::to_string(value));
  }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    return scalar("number " + text);
  }
  bool binary(binary_t& /*value*/) override { return scalar("binary"); }
  bool string(string_t& value) override {
    if (skipping()) return true;
    if (depth_ != 2) return reject("string");
    // Copied, not moved: the parser reuses this buffer for every string, and
    // taking it would make each next content grow again from nothing.
    if (field_ != nullptr) files.back().*(field_->field) = value;
    return true;
  }

  bool start_object(std::size_t /*elements*/) override {
    if (skipping() || (depth_ == 2 && field_ == nullptr)) return skip();
    if (depth_ != 1) return reject("object");
    files.emplace_back();
    depth_ = 2;
    return true;
  }
  bool key(string_t& name) override {
    if (!skipping()) field_ = fieldFor(name);
    return true;
  }
  bool end_object() override {
    if (skipping()) return unskip();
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t /*elements*/) override {
    if (skipping() || (depth_ == 2 && field_ == nullptr)) return skip();
    if (depth_ != 0) return reject("array");
    depth_ = 1;
    return true;
  }
  bool end_array() override {
    if (skipping()) return unskip();
    depth_ = 0;
    return true;
  }

 private:
  int depth_ = 0;  // 0: before the array, 1: inside it, 2: inside one file
  const FieldSpec* field_ = nullptr;

  bool scalar(const std::string& kind) {
    if (skipping() || (depth_ == 2 && field_ == nullptr)) return true;
    return reject(kind);
  }

  bool reject(std::string_view kind) {
    if (depth_ == 2)
      return stop(fmt::format("cannot read {} into field {} of type string", kind, field_->key));
    if (depth_ == 1) return stop(fmt::format("cannot read {} into a downloaded file", kind));
    return stop(fmt::format("cannot read {} into a list of downloaded files", kind));
  }
};

}  // namespace

platform::Result<std::vector<DownloadedFile>> decodeDownloadedFiles(std::string_view json) {
  FileListReader reader;
  if (auto parsed = platform::json::saxParse(json, reader); !parsed)
    return std::unexpected(parsed.error());
  return std::move(reader.files);
}

}  // namespace zolvi::model
