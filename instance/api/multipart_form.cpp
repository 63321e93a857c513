#include "instance/api/multipart_form.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/text/ascii.hpp"

namespace zolvi::instance {
namespace {

// Read from the body at a time.
constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;
// A part's head (its fields) longer than this is refused.
constexpr std::size_t kMaxPartHeadBytes = std::size_t{16} * 1024;
// Parts up to this size grow as strings do; larger ones take their room at once.
constexpr std::size_t kSmallPart = std::size_t{1} << 20;

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equalsIgnoreCase(std::string_view left, std::string_view right) {
  return platform::text::toLower(left) == platform::text::toLower(right);
}

// A quoted string from its opening quote on, its escapes kept as sent; the
// text after it is left in `rest`. Nullopt when it is not closed.
std::optional<std::string> takeQuoted(std::string_view& rest) {
  std::string value;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '"') {
      rest.remove_prefix(i + 1);
      return value;
    }
    if (rest[i] == '\\' && i + 1 < rest.size()) value += rest[i++];
    value += rest[i];
  }
  return std::nullopt;
}

// The parameters of a field value after its first item ("form-data; name=..."):
// each "; key=value", the value a token or a quoted string.
bool readParameters(std::string_view rest,
                    std::vector<std::pair<std::string, std::string>>& parameters) {
  for (;;) {
    rest = trimBlanks(rest);
    if (rest.empty()) return true;
    if (rest.front() != ';') return false;
    rest = trimBlanks(rest.substr(1));
    if (rest.empty()) return true;  // a trailing ";"
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos) return false;
    std::string key = platform::text::toLower(trimBlanks(rest.substr(0, equals)));
    rest = trimBlanks(rest.substr(equals + 1));
    std::string value;
    if (rest.starts_with('"')) {
      auto quoted = takeQuoted(rest);
      if (!quoted) return false;
      value = std::move(*quoted);
    } else {
      const auto end = rest.find(';');
      value = std::string(trimBlanks(rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    parameters.emplace_back(std::move(key), std::move(value));
  }
}

// The value of the first parameter called `key`.
const std::string* findParameter(const std::vector<std::pair<std::string, std::string>>& parameters,
                                 std::string_view key) {
  const auto found = std::find_if(parameters.begin(), parameters.end(),
                                  [&](const auto& parameter) { return parameter.first == key; });
  return found == parameters.end() ? nullptr : &found->second;
}

// A part's head, its fields without the blank line: the part it opens, or
// nullopt without a form-data Content-Disposition with a name.
std::optional<FormPart> readPartHead(std::string_view head) {
  std::optional<FormPart> part;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const auto line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (!equalsIgnoreCase(trimBlanks(line.substr(0, colon)), "Content-Disposition")) continue;
    if (part) return std::nullopt;  // two of them
    const auto value = trimBlanks(line.substr(colon + 1));
    const auto semicolon = value.find(';');
    if (!equalsIgnoreCase(trimBlanks(value.substr(0, semicolon)), "form-data")) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> parameters;
    if (semicolon == std::string_view::npos ||
        !readParameters(value.substr(semicolon), parameters)) {
      return std::nullopt;
    }
    const auto* name = findParameter(parameters, "name");
    if (!name) return std::nullopt;
    const auto* filename = findParameter(parameters, "filename");
    part = FormPart{*name, filename ? *filename : std::string(), {}};
  }
  return part;
}

// Growing a string copies it into a buffer twice the size, which for a file
// of most of the body would hold it twice over. A large part therefore takes
// all the room the rest of the body could fill, once: room left unused is
// address space, never touched.
void appendToPart(std::string& content, std::string_view data, std::uint64_t bodyLeft) {
  const std::size_t needed = content.size() + data.size();
  if (needed > content.capacity() && needed > kSmallPart) {
    content.reserve(content.size() + data.size() + static_cast<std::size_t>(bodyLeft));
  }
  content.append(data);
}

// A part that left more room unused than it filled gives it back; the copy
// this takes is of the smaller half.
void finishPart(std::string& content) {
  if (content.capacity() > kSmallPart && content.capacity() - content.size() > content.size()) {
    content.shrink_to_fit();
  }
}

class FormReader {
 public:
  static platform::Result<std::vector<FormPart>> malformed() {
    return platform::fail("the multipart form is malformed");
  }

  FormReader(std::string_view boundary, RequestBuffer& body)
      : opening_("--" + std::string(boundary) + "\r\n"),
        delimiter_("\r\n--" + std::string(boundary)),
        body_(body) {}

  platform::Result<std::vector<FormPart>> read() {
    std::string piece(kPieceBytes, '\0');
    while (state_ != State::kDone) {
      if (!step()) return malformed();
      if (!progressed_) {
        if (body_.empty()) return malformed();  // the form ends before its closing delimiter
        const auto got = body_.read(piece.data(), piece.size());
        pending_.append(piece.data(), got);
      }
    }
    if (!parts_.empty()) finishPart(parts_.back().content);
    return std::move(parts_);
  }

 private:
  enum class State { kOpening, kHead, kContent, kAfterDelimiter, kDone };

  // Takes what it can of the pending bytes; false when they cannot be a form.
  bool step() {
    progressed_ = false;
    switch (state_) {
      case State::kOpening:
        if (pending_.size() < opening_.size()) return opening_.starts_with(pending_);
        if (!pending_.starts_with(opening_)) return false;
        return consume(opening_.size(), State::kHead);
      case State::kHead:
        return takeHead();
      case State::kContent:
        return takeContent();
      case State::kAfterDelimiter:
        if (pending_.size() < 2) return true;
        if (pending_.starts_with("\r\n")) return consume(2, State::kHead);
        // The closing delimiter; what follows it is the epilogue, of no use.
        if (pending_.starts_with("--")) return consume(pending_.size(), State::kDone);
        return false;
      case State::kDone:
        return true;
    }
    return false;
  }

  // A part's head, once its blank line is in.
  bool takeHead() {
    const auto end = pending_.find("\r\n\r\n");
    if (end == std::string::npos) return pending_.size() <= kMaxPartHeadBytes;
    if (end > kMaxPartHeadBytes) return false;
    auto part = readPartHead(std::string_view(pending_).substr(0, end));
    if (!part) return false;
    if (!parts_.empty()) finishPart(parts_.back().content);
    parts_.push_back(std::move(*part));
    return consume(end + 4, State::kContent);
  }

  // A part's content, up to the delimiter after it.
  bool takeContent() {
    const auto end = pending_.find(delimiter_);
    // Without the delimiter, all but what could be its start is content.
    const std::size_t taken = end != std::string::npos ? end
                              : pending_.size() < delimiter_.size()
                                  ? 0
                                  : pending_.size() - delimiter_.size() + 1;
    appendToPart(parts_.back().content, std::string_view(pending_).substr(0, taken), body_.size());
    if (end == std::string::npos) {
      pending_.erase(0, taken);
      return true;
    }
    return consume(end + delimiter_.size(), State::kAfterDelimiter);
  }

  bool consume(std::size_t bytes, State next) {
    pending_.erase(0, bytes);
    state_ = next;
    progressed_ = true;
    return true;
  }

  std::string opening_;
  std::string delimiter_;
  RequestBuffer& body_;
  std::string pending_;  // read from the body, not yet taken
  State state_ = State::kOpening;
  bool progressed_ = false;
  std::vector<FormPart> parts_;
};

}  // namespace

bool isMultipartForm(std::string_view contentType) {
  const auto mediaType = trimBlanks(contentType.substr(0, contentType.find(';')));
  return equalsIgnoreCase(mediaType, "multipart/form-data");
}

platform::Result<std::vector<FormPart>> readMultipartForm(std::string_view contentType,
                                                          RequestBuffer& body) {
  const auto semicolon = contentType.find(';');
  std::vector<std::pair<std::string, std::string>> parameters;
  const std::string* boundary = nullptr;
  if (semicolon != std::string_view::npos &&
      readParameters(contentType.substr(semicolon), parameters)) {
    boundary = findParameter(parameters, "boundary");
  }
  if (!boundary || boundary->empty()) {
    body = RequestBuffer();
    return FormReader::malformed();
  }
  return FormReader(*boundary, body).read();
}

}  // namespace zolvi::instance
