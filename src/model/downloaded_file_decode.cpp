#include <fmt/format.h>

#include "model/downloaded_file.hpp"
#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

using Json = platform::json::Value;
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

class FileListReader : public nlohmann::json_sax<Json> {
 public:
  std::vector<DownloadedFile> files;
  std::string error;

  bool null() override {
    if (skipped_ > 0) return true;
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
    if (skipped_ > 0) return true;
    if (depth_ != 2) return reject("string");
    // Copied, not moved: the parser reuses this buffer for every string, and
    // taking it would make each next content grow again from nothing.
    if (field_ != nullptr) files.back().*(field_->field) = value;
    return true;
  }

  bool start_object(std::size_t /*elements*/) override {
    if (skipped_ > 0 || (depth_ == 2 && field_ == nullptr)) return skip();
    if (depth_ != 1) return reject("object");
    files.emplace_back();
    depth_ = 2;
    return true;
  }
  bool key(string_t& name) override {
    if (skipped_ == 0) field_ = fieldFor(name);
    return true;
  }
  bool end_object() override {
    if (skipped_ > 0) return unskip();
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t /*elements*/) override {
    if (skipped_ > 0 || (depth_ == 2 && field_ == nullptr)) return skip();
    if (depth_ != 0) return reject("array");
    depth_ = 1;
    return true;
  }
  bool end_array() override {
    if (skipped_ > 0) return unskip();
    depth_ = 0;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                   const nlohmann::detail::exception& ex) override {
    error = platform::json::libraryMessage(ex.what());
    return false;
  }

 private:
  int depth_ = 0;    // 0: before the array, 1: inside it, 2: inside one file
  int skipped_ = 0;  // nesting inside a member that no field takes
  const FieldSpec* field_ = nullptr;

  bool skip() {
    ++skipped_;
    return true;
  }
  bool unskip() {
    --skipped_;
    return true;
  }

  bool scalar(const std::string& kind) {
    if (skipped_ > 0 || (depth_ == 2 && field_ == nullptr)) return true;
    return reject(kind);
  }

  bool reject(std::string_view kind) {
    if (depth_ == 2) {
      error = fmt::format("cannot read {} into field {} of type string", kind, field_->key);
    } else if (depth_ == 1) {
      error = fmt::format("cannot read {} into a downloaded file", kind);
    } else {
      error = fmt::format("cannot read {} into a list of downloaded files", kind);
    }
    return false;
  }
};

}  // namespace

platform::Result<std::vector<DownloadedFile>> decodeDownloadedFiles(std::string_view json) {
  auto normalized = platform::json::normalizeInput(json, {});
  if (!normalized) return std::unexpected(normalized.error());
  const std::string_view input = *normalized ? std::string_view(**normalized) : json;
  FileListReader reader;
  const bool ok = Json::sax_parse(input, &reader, nlohmann::json::input_format_t::json, true);
  if (!ok) return platform::fail(reader.error.empty() ? "invalid JSON" : reader.error);
  return std::move(reader.files);
}

}  // namespace zolvi::model
