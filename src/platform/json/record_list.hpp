#pragma once

// A reader for the commonest answer of a server: a JSON array of objects of
// which only some string members count. It takes the document event by event
// straight into the records, so a list costs about what its strings hold and
// never a tree of the whole document.

#include <fmt/format.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/json/plain_records.hpp"

namespace platform::json {

// A string member of `Record` and the key it is read from.
template <typename Record>
struct StringField {
  std::string_view key;
  std::string Record::*field;
};

// A boolean member of `Record` and the key it is read from; a record that
// lacks the key keeps the member's default.
template <typename Record>
struct BoolField {
  std::string_view key;
  bool Record::*field;
};

// How errors name the list and one element: "a list of secrets", "a secret".
struct ListNouns {
  std::string_view list;
  std::string_view element;
};

template <typename Record>
class StringRecordListReader : public SaxReader {
 public:
  StringRecordListReader(std::span<const StringField<Record>> fields,
                         std::span<const BoolField<Record>> flags, ListNouns nouns,
                         std::size_t maxEntries)
      : fields_(fields), flags_(flags), nouns_(nouns), maxEntries_(maxEntries) {}

  std::vector<Record> records;

  bool null() override {
    if (skipping()) return true;
    if (depth_ == 1) return startRecord();  // a null element is an empty record
    field_ = nullptr;                       // at depth 2: null leaves the field as it is
    flag_ = nullptr;
    return true;  // at depth 0: null in place of the array is an empty list
  }
  bool boolean(bool value) override {
    if (!skipping() && depth_ == 2 && flag_ != nullptr) {
      records.back().*(flag_->field) = value;
      return true;
    }
    return scalar("bool");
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
    if (skipping() || (depth_ == 2 && !inField())) return true;
    if (depth_ != 2 || flag_ != nullptr) return reject("string");
    // Copied, not moved: the parser reuses this buffer for every string, and
    // taking it would make each next string grow again from nothing.
    if (field_ != nullptr) records.back().*(field_->field) = value;
    return true;
  }

  bool start_object(std::size_t /*elements*/) override {
    if (skipping() || (depth_ == 2 && !inField())) return skip();
    if (depth_ != 1) return reject("object");
    depth_ = 2;
    return startRecord();
  }
  bool key(string_t& name) override {
    if (skipping()) return true;
    field_ = matchMemberName(fields_, name, &StringField<Record>::key);
    flag_ = field_ == nullptr ? matchMemberName(flags_, name, &BoolField<Record>::key) : nullptr;
    return true;
  }
  bool end_object() override {
    if (skipping()) return unskip();
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t /*elements*/) override {
    if (skipping() || (depth_ == 2 && !inField())) return skip();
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
  std::span<const StringField<Record>> fields_;
  std::span<const BoolField<Record>> flags_;
  ListNouns nouns_;
  std::size_t maxEntries_;
  int depth_ = 0;  // 0: before the array, 1: inside it, 2: inside one record
  // The member being read, of one kind or the other; none: passed over.
  const StringField<Record>* field_ = nullptr;
  const BoolField<Record>* flag_ = nullptr;

  bool inField() const { return field_ != nullptr || flag_ != nullptr; }

  bool startRecord() {
    if (records.size() == maxEntries_) return stop(tooManyEntries(maxEntries_));
    records.emplace_back();
    return true;
  }

  bool scalar(const std::string& kind) {
    if (skipping() || (depth_ == 2 && !inField())) return true;
    return reject(kind);
  }

  bool reject(std::string_view kind) {
    if (depth_ == 2 && flag_ != nullptr)
      return stop(fmt::format("cannot read {} into field {} of type bool", kind, flag_->key));
    if (depth_ == 2)
      return stop(fmt::format("cannot read {} into field {} of type string", kind, field_->key));
    if (depth_ == 1) return stop(fmt::format("cannot read {} into {}", kind, nouns_.element));
    return stop(fmt::format("cannot read {} into {}", kind, nouns_.list));
  }
};

// readStringRecords always through the JSON library's reader.
template <typename Record>
Result<std::vector<Record>> readStringRecordsInFull(std::string_view text,
                                                    std::span<const StringField<Record>> fields,
                                                    ListNouns nouns, std::size_t maxEntries,
                                                    std::span<const BoolField<Record>> flags = {}) {
  StringRecordListReader<Record> reader(fields, flags, nouns, maxEntries);
  PLATFORM_TRY(saxParse(text, reader));
  return std::move(reader.records);
}

// The records of the JSON array in `text`. Members match `fields` by key,
// exactly or else ignoring letter case, and a later member for the same field
// wins; other members are passed over whatever they hold; a missing member or
// null leaves a field empty, a null element is an empty record and null in
// place of the array an empty list. A value of another kind where the list, a
// record or a field's string belongs, a syntax error, trailing text or more
// than `maxEntries` elements fail the whole list. A text of plain strings
// goes the quick way (plain_records.hpp).
template <typename Record>
Result<std::vector<Record>> readStringRecords(std::string_view text,
                                              std::span<const StringField<Record>> fields,
                                              ListNouns nouns,
                                              std::size_t maxEntries = kMaxListEntries) {
  if (auto quick = plain::tryRead<Record>(text, fields, maxEntries)) return std::move(*quick);
  return readStringRecordsInFull(text, fields, nouns, maxEntries);
}

// readStringRecords for records that also have boolean members, `flags`, read
// by the same rules: true or false where a flag's value belongs, anything else
// there fails the list. Always through the JSON library's reader.
template <typename Record>
Result<std::vector<Record>> readRecords(std::string_view text,
                                        std::span<const StringField<Record>> fields,
                                        std::span<const BoolField<Record>> flags, ListNouns nouns,
                                        std::size_t maxEntries = kMaxListEntries) {
  return readStringRecordsInFull(text, fields, nouns, maxEntries, flags);
}

}  // namespace platform::json
