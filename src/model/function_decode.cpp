/*
 * Decodes a JSON list of functions while it is being parsed. The parser calls FunctionListReader
 * for each event; a key selects an entry of the field table, the value after it is stored through
 * that entry's member pointer, and the end of the object hands the record to the visitor. One
 * record is reused for the whole list, so a visitor that wants to keep it must copy it.
 */
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "model/function.hpp"
#include "platform/json/json.hpp"

// The list can hold thousands of functions, so it is read event by event
// straight into the records instead of through a document tree.

namespace zolvi::model {
namespace {

using FieldRef = std::variant<std::string Function::*, std::int32_t Function::*,
                              std::int64_t Function::*, bool Function::*>;

// Ties a JSON key to the member it fills; the alternative held in `field` also decides which kinds
// of value are accepted.
struct FieldSpec {
  std::string_view key;
  FieldRef field;
};

constexpr std::array<FieldSpec, 12> kFields{{
    {"id", &Function::ID},
    {"slug", &Function::Slug},
    {"name", &Function::Name},
    {"status", &Function::Status},
    {"version", &Function::Version},
    {"created_at", &Function::CreatedAt},
    {"updated_at", &Function::UpdatedAt},
    {"verify_jwt", &Function::VerifyJWT},
    {"import_map", &Function::ImportMap},
    {"entrypoint_path", &Function::EntrypointPath},
    {"import_map_path", &Function::ImportMapPath},
    {"ezbr_sha256", &Function::EzbrSha256},
}};

const FieldSpec* fieldFor(std::string_view key) {
  return platform::json::matchMemberName(kFields, key, &FieldSpec::key);
}

// The cases follow the order of the alternatives in FieldRef, so a change there has to be made
// here too.
std::string_view typeName(const FieldRef& field) {
  switch (field.index()) {
    case 0:
      return "string";
    case 1:
      return "int32";
    case 2:
      return "int64";
    default:
      return "bool";
  }
}

class FunctionListReader : public platform::json::SaxReader {
 public:
  FunctionListReader(const FunctionVisitor& visit, const Function& blank)
      : visit_(visit), blank_(blank) {}

  std::size_t count = 0;

  bool null() override {
    if (skipping()) return true;
    if (depth_ <= 1) return enterNullAtTop();
    // Clearing the selection is enough: the next member's key sets it again.
    field_ = nullptr;  // null leaves the field as it is
    return true;
  }
  bool boolean(bool value) override {
    return scalar("bool", [&](const FieldRef& ref) {
      if (const auto* member = std::get_if<bool Function::*>(&ref)) {
        current().*(*member) = value;
        return true;
      }
      return false;
    });
  }
  bool number_integer(number_integer_t value) override {
    return integer(value, fmt::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    // Values above the int64 maximum are passed on without a number, so every integer field
    // refuses them while the error can still quote their digits.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return integer(std::nullopt, fmt::to_string(value));
    }
    return integer(static_cast<std::int64_t>(value), fmt::to_string(value));
  }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    return integer(std::nullopt, text);  // a fraction or exponent never fits an integer field
  }
  bool string(string_t& value) override {
    return scalar("string", [&](const FieldRef& ref) {
      if (const auto* member = std::get_if<std::string Function::*>(&ref)) {
        current().*(*member) = std::move(value);
        return true;
      }
      return false;
    });
  }
  bool binary(binary_t& /*value*/) override { return reject("binary"); }

  bool start_object(std::size_t /*elements*/) override {
    // An object under an unknown key is skipped whole; under a known key it is an error, since no
    // field holds an object.
    if (skipping() || (depth_ == 2 && field_ == nullptr)) return skip();
    if (depth_ == 0) return reject("object");
    if (depth_ == 2) return reject("object");
    depth_ = 2;
    return startRecord();
  }
  bool key(string_t& name) override {
    // Keys inside a skipped value must not change the selection, which belongs to the record
    // around it.
    if (!skipping()) field_ = fieldFor(name);
    return true;
  }
  bool end_object() override {
    if (skipping()) return unskip();
    // Objects are entered only from inside the list, so outside a skipped value this end closes a
    // function and leads back to the array.
    depth_ = 1;
    deliver();
    return true;
  }
  bool start_array(std::size_t /*elements*/) override {
    // As with objects, an array is skipped under an unknown key and refused under a known one; it
    // is also refused as an element of the list.
    if (skipping() || (depth_ == 2 && field_ == nullptr)) return skip();
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return reject("array");
  }
  bool end_array() override {
    if (skipping()) return unskip();
    depth_ = 0;
    return true;
  }

 private:
  // 0: before the array, 1: inside it, 2: inside one function.
  const FunctionVisitor& visit_;
  // Held by reference, as is the visitor, so both must outlive the reader; forEachFunction uses it
  // only within its own call.
  const Function& blank_;
  Function current_;
  int depth_ = 0;
  // The field the next value goes to, or null when that value is to be ignored.
  const FieldSpec* field_ = nullptr;

  Function& current() { return current_; }
  bool startRecord() {
    // Checked before a record begins, so exactly kMaxListEntries functions are accepted and the
    // next one stops the parse, after the earlier ones were visited.
    if (count == platform::json::kMaxListEntries)
      return stop(platform::json::tooManyEntries(platform::json::kMaxListEntries));
    // Resets every field, so nothing from the previous function shows through where a member is
    // missing.
    current_ = blank_;
    return true;
  }
  void deliver() {
    ++count;
    visit_(current_);
  }
  bool enterNullAtTop() {
    if (depth_ == 1) {  // a null element is an empty record
      if (!startRecord()) return false;
      deliver();
    }
    return true;  // null in place of the array is an empty list
  }

  // Words the error by position: a field's key and type inside a function, otherwise the function
  // or the list that was expected.
  bool reject(std::string_view kind) {
    if (depth_ == 2 && field_ != nullptr) {
      return stop(fmt::format("cannot read {} into field {} of type {}", kind, field_->key,
                              typeName(field_->field)));
    }
    if (depth_ == 1) return stop(fmt::format("cannot read {} into a function", kind));
    return stop(fmt::format("cannot read {} into a list of functions", kind));
  }

  // The common path of all plain values: ignored inside skipped parts and under unknown keys,
  // refused outside a function. `assign` returns false when the field has another type, which
  // becomes the same kind of error.
  template <typename Assign>
  bool scalar(std::string_view kind, Assign assign) {
    if (skipping()) return true;
    if (depth_ != 2) return reject(kind);
    if (field_ == nullptr) return true;
    return assign(field_->field) || reject(kind);
  }

  bool integer(std::optional<std::int64_t> value, const std::string& text) {
    const std::string kind = "number " + text;
    return scalar(kind, [&](const FieldRef& ref) {
      if (const auto* wide = std::get_if<std::int64_t Function::*>(&ref)) {
        if (!value) return false;
        current().*(*wide) = *value;
        return true;
      }
      if (const auto* narrow = std::get_if<std::int32_t Function::*>(&ref)) {
        // The range is tested before narrowing: 2147483648 for "version" fails with "cannot read
        // number 2147483648 into field version of type int32", where a cast alone would change the
        // value.
        if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
            *value > std::numeric_limits<std::int32_t>::max()) {
          return false;
        }
        current().*(*narrow) = static_cast<std::int32_t>(*value);
        return true;
      }
      return false;
    });
  }
};

}  // namespace

platform::Result<std::size_t> forEachFunction(std::string_view text, const FunctionVisitor& visit,
                                              const Function& blank) {
  FunctionListReader reader(visit, blank);
  // On failure the count is not returned, though the visitor may already have seen records.
  PLATFORM_TRY(platform::json::saxParse(text, reader));
  return reader.count;
}

}  // namespace zolvi::model
