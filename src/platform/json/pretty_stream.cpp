// The indented form of a document straight from its text. A tree of the
// library costs tens of bytes per value (a hostile "[{},{},...]" of 16 MiB
// took most of a GiB), so the parser's events go into a compact tape instead:
// one tag byte per value, strings and numbers with their length in front.
// Object keys must come out in byte order; an object whose keys arrived in
// order is written as it stands, any other gets a table after its end that
// lists its members sorted, a later duplicate replacing an earlier one. The
// tape is then written out a piece at a time.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.hpp"

namespace platform::json {
namespace {

namespace tag {
constexpr char kNull = 'n';
constexpr char kTrue = 't';
constexpr char kFalse = 'f';
constexpr char kNumber = '#';  // length, then the number's text
constexpr char kString = '"';  // length, then the decoded bytes
constexpr char kKey = 'k';     // length, then the decoded bytes
constexpr char kArray = '[';
constexpr char kArrayEnd = ']';
constexpr char kEmptyObject = 'e';
constexpr char kObject = '{';  // then the offset of its table, 0 when keys are in order
constexpr char kObjectEnd = '}';
}  // namespace tag

using Offset = std::uint32_t;
constexpr std::size_t kOffsetBytes = sizeof(Offset);
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

void appendLength(std::string& tape, std::size_t length) {
  while (length >= 0x80) {
    tape += static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  tape += static_cast<char>(length);
}

std::size_t readLength(std::string_view tape, std::size_t& pos) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(tape[pos++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return length;
  }
}

void appendOffset(std::string& tape, Offset offset) {
  tape.append(reinterpret_cast<const char*>(&offset), kOffsetBytes);
}

void writeOffset(std::string& tape, std::size_t at, Offset offset) {
  tape.replace(at, kOffsetBytes, reinterpret_cast<const char*>(&offset), kOffsetBytes);
}

Offset readOffset(std::string_view tape, std::size_t pos) {
  Offset offset = 0;
  std::copy_n(tape.data() + pos, kOffsetBytes, reinterpret_cast<char*>(&offset));
  return offset;
}

// The text after a tag and its length at `pos`; moves `pos` past it.
std::string_view readText(std::string_view tape, std::size_t& pos) {
  const std::size_t length = readLength(tape, ++pos);
  const std::string_view text = tape.substr(pos, length);
  pos += length;
  return text;
}

// The key of the member whose tag is at `pos`.
std::string_view keyAt(std::string_view tape, std::size_t pos) { return readText(tape, pos); }

class TapeWriter : public SaxReader {
 public:
  std::string tape;

  bool null() override { return put(tag::kNull); }
  bool boolean(bool value) override { return put(value ? tag::kTrue : tag::kFalse); }
  bool number_integer(number_integer_t value) override {
    return putText(tag::kNumber, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return putText(tag::kNumber, std::to_string(value));
  }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    return putText(tag::kNumber, text);
  }
  bool string(string_t& value) override { return putText(tag::kString, value); }
  bool binary(binary_t& /*value*/) override { return stop("binary values are not JSON"); }

  bool start_array(std::size_t /*elements*/) override { return put(tag::kArray); }
  bool end_array() override { return put(tag::kArrayEnd); }

  bool start_object(std::size_t /*elements*/) override {
    if (!fitsOffset()) return stop(kTooLarge);
    objects_.push_back({tape.size(), members_.size(), true});
    tape += tag::kObject;
    appendOffset(tape, 0);
    return true;
  }
  bool key(string_t& name) override {
    if (!fitsOffset()) return stop(kTooLarge);
    OpenObject& object = objects_.back();
    if (members_.size() > object.firstMember && !(keyAt(tape, members_.back()) < name))
      object.inOrder = false;
    members_.push_back(static_cast<Offset>(tape.size()));
    return putText(tag::kKey, name);
  }
  bool end_object() override {
    const OpenObject object = objects_.back();
    objects_.pop_back();
    if (members_.size() == object.firstMember) {
      tape.resize(object.start);
      return put(tag::kEmptyObject);
    }
    tape += tag::kObjectEnd;
    if (!object.inOrder) {
      if (!fitsOffset()) return stop(kTooLarge);
      writeOffset(tape, object.start + 1, static_cast<Offset>(tape.size()));
      appendTable(object.firstMember);
    }
    members_.resize(object.firstMember);
    return true;
  }

 private:
  static constexpr const char* kTooLarge = "document too large to print";

  struct OpenObject {
    std::size_t start;        // where its tag is
    std::size_t firstMember;  // its first entry in members_
    bool inOrder;             // every key so far greater than the one before
  };
  std::vector<OpenObject> objects_;
  std::vector<Offset> members_;  // the key tags of the open objects' members

  bool fitsOffset() const { return tape.size() < std::numeric_limits<Offset>::max(); }

  bool put(char value) {
    tape += value;
    return true;
  }
  bool putText(char value, std::string_view text) {
    tape += value;
    appendLength(tape, text.size());
    tape += text;
    return true;
  }

  // The object's members in key order, the last of equal keys kept.
  void appendTable(std::size_t firstMember) {
    std::vector<Offset> sorted(members_.begin() + static_cast<std::ptrdiff_t>(firstMember),
                               members_.end());
    std::ranges::stable_sort(sorted, {}, [this](Offset at) { return keyAt(tape, at); });
    std::vector<Offset> kept;
    kept.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const bool replaced =
          i + 1 < sorted.size() && keyAt(tape, sorted[i]) == keyAt(tape, sorted[i + 1]);
      if (!replaced) kept.push_back(sorted[i]);
    }
    appendLength(tape, kept.size());
    for (const Offset at : kept) appendOffset(tape, at);
  }
};

// Writes the tape in the indented form, without recursion: documents nest
// 10,000 levels deep.
class TapePrinter {
 public:
  TapePrinter(std::string_view tape, std::ostream& out) : tape_(tape), out_(out) {
    chunk_.reserve(2 * kChunkBytes);
  }

  void print() {
    std::size_t pos = startValue(0);
    while (!open_.empty()) {
      pos = nextMember(pos);
      if (chunk_.size() >= kChunkBytes) flush();
    }
    flush();
  }

 private:
  struct OpenContainer {
    bool object;
    bool first = true;
    // For an object with a table: the next entry, the end of the entries.
    std::size_t nextEntry = 0;
    std::size_t tableEnd = 0;
  };

  std::string_view tape_;
  std::ostream& out_;
  std::string chunk_;
  std::vector<OpenContainer> open_;

  void flush() {
    out_.write(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    chunk_.clear();
  }

  void newLine() {
    chunk_ += '\n';
    chunk_.append(open_.size() * 2, ' ');
  }

  // Writes the next member of the innermost open container, or closes it;
  // `pos` is where the tape goes on in document order. Returns the same for
  // what follows.
  std::size_t nextMember(std::size_t pos) {
    OpenContainer& top = open_.back();
    const bool table = top.tableEnd != 0;
    const bool ends = table ? top.nextEntry == top.tableEnd
                            : tape_[pos] == tag::kArrayEnd || tape_[pos] == tag::kObjectEnd;
    if (ends) {
      const char close = top.object ? '}' : ']';
      pos = table ? top.tableEnd : pos + 1;
      open_.pop_back();
      newLine();
      chunk_ += close;
      return pos;
    }
    if (table) {
      pos = readOffset(tape_, top.nextEntry);
      top.nextEntry += kOffsetBytes;
    }
    if (!top.first) chunk_ += ',';
    top.first = false;
    newLine();
    if (top.object) {
      appendQuoted(chunk_, readText(tape_, pos));
      chunk_ += ": ";
    }
    return startValue(pos);  // may push: `top` is not used after this
  }

  // Writes the value at `pos`, opening a non-empty container; returns the
  // position after what was read.
  std::size_t startValue(std::size_t pos) {
    switch (tape_[pos]) {
      case tag::kNull:
        chunk_ += "null";
        return pos + 1;
      case tag::kTrue:
        chunk_ += "true";
        return pos + 1;
      case tag::kFalse:
        chunk_ += "false";
        return pos + 1;
      case tag::kNumber:
        appendNumber(readText(tape_, pos));
        return pos;
      case tag::kString:
        appendQuoted(chunk_, readText(tape_, pos));
        return pos;
      case tag::kEmptyObject:
        chunk_ += "{}";
        return pos + 1;
      case tag::kArray:
        if (tape_[pos + 1] == tag::kArrayEnd) {
          chunk_ += "[]";
          return pos + 2;
        }
        chunk_ += '[';
        open_.push_back({.object = false});
        return pos + 1;
      default:
        return openObject(pos);
    }
  }

  std::size_t openObject(std::size_t pos) {
    chunk_ += '{';
    OpenContainer object{.object = true};
    if (const Offset table = readOffset(tape_, pos + 1); table != 0) {
      std::size_t entries = table;
      const std::size_t count = readLength(tape_, entries);
      object.nextEntry = entries;
      object.tableEnd = entries + count * kOffsetBytes;
    }
    open_.push_back(object);
    return pos + 1 + kOffsetBytes;
  }

  // Numbers print as doubles, as prettyPrint does; the parser has already
  // refused any beyond the double range.
  void appendNumber(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    chunk_ += formatNumber(value);
  }
};

}  // namespace

Result<PrettyDocument> PrettyDocument::read(std::string_view text, ParseOptions options) {
  TapeWriter writer;
  PLATFORM_TRY(saxParse(text, writer, options));
  return PrettyDocument(std::move(writer.tape));
}

void PrettyDocument::write(std::ostream& out) const { TapePrinter(tape_, out).print(); }

}  // namespace platform::json
