#include "model/function_slugs.hpp"

#include <fmt/format.h>

#include <array>

#include "platform/json/json.hpp"

namespace zolvi::model {
namespace {

enum class Member { kSlug, kName, kVerifyJwt };

struct MemberKey {
  std::string_view key;
  Member member;
};

constexpr std::array<MemberKey, 3> kMembers{
    {{"slug", Member::kSlug}, {"name", Member::kName}, {"verify_jwt", Member::kVerifyJwt}}};

// Takes the list event by event into the entries, so that it never costs a
// tree of the whole document: the array, its objects, and of each only the
// three members a copy needs; everything else is passed over.
class FunctionEntryReader : public platform::json::SaxReader {
 public:
  std::vector<FunctionEntry> entries;

  bool null() override {
    if (skipping()) return true;
    if (depth_ == 1) return startEntry();  // a null element is an entry of defaults
    member_ = nullptr;                     // a null member leaves the default
    return true;                           // null in place of the array: no entries
  }
  bool boolean(bool value) override {
    if (skipping() || (depth_ == 2 && member_ == nullptr)) return true;
    if (depth_ == 2 && member_->member == Member::kVerifyJwt) {
      entries.back().verifyJwt = value;
      return true;
    }
    return reject("bool");
  }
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
    if (skipping() || (depth_ == 2 && member_ == nullptr)) return true;
    if (depth_ != 2 || member_->member == Member::kVerifyJwt) return reject("string");
    (member_->member == Member::kSlug ? entries.back().slug : entries.back().name) = value;
    return true;
  }
  bool start_object(std::size_t /*elements*/) override {
    if (skipping() || (depth_ == 2 && member_ == nullptr)) return skip();
    if (depth_ != 1) return reject("object");
    depth_ = 2;
    return startEntry();
  }
  bool key(string_t& name) override {
    if (!skipping()) member_ = platform::json::matchMemberName(kMembers, name, &MemberKey::key);
    return true;
  }
  bool end_object() override {
    if (skipping()) return unskip();
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t /*elements*/) override {
    if (skipping() || (depth_ == 2 && member_ == nullptr)) return skip();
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
  int depth_ = 0;  // 0: before the array, 1: inside it, 2: inside one function
  const MemberKey* member_ = nullptr;

  bool startEntry() {
    if (entries.size() == platform::json::kMaxListEntries) {
      return stop(platform::json::tooManyEntries(platform::json::kMaxListEntries));
    }
    entries.emplace_back();
    return true;
  }
  bool scalar(const std::string& kind) {
    if (skipping() || (depth_ == 2 && member_ == nullptr)) return true;
    return reject(kind);
  }
  bool reject(std::string_view kind) {
    if (depth_ == 2) {
      const bool flag = member_->member == Member::kVerifyJwt;
      return stop(fmt::format("cannot read {} into field {} of type {}", kind, member_->key,
                              flag ? "bool" : "string"));
    }
    if (depth_ == 1) return stop(fmt::format("cannot read {} into a function", kind));
    return stop(fmt::format("cannot read {} into a list of functions", kind));
  }
};

}  // namespace

platform::Result<std::vector<FunctionEntry>> decodeFunctionEntries(std::string_view text) {
  FunctionEntryReader reader;
  if (auto parsed = platform::json::saxParse(text, reader); !parsed) {
    return std::unexpected(parsed.error());
  }
  return std::move(reader.entries);
}

}  // namespace zolvi::model
