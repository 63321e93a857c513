// gzip on zlib's inflate, which reads the member headers itself; its header
// record tells whether the first header was complete, which separates a body
// that is no gzip at all (no decoder opens on it) from a damaged stream.

#include <zlib.h>

#include <array>
#include <optional>

#include "platform/http/content_decoder.hpp"

namespace platform::http {
namespace {

constexpr int kGzipOnly = 15 + 16;  // largest window, gzip wrapper required
constexpr std::size_t kChunk = 64 << 10;
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;

class GzipDecoder final : public ContentDecoder {
 public:
  explicit GzipDecoder(std::size_t maxSize) : maxSize_(maxSize) {
    if (inflateInit2(&stream_, kGzipOnly) != Z_OK) {
      failure_ = readFailure("out of memory");
      return;
    }
    ready_ = true;
    watchHeader();
  }
  ~GzipDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  DecodeResult decode(std::string_view input, std::string& out) override {
    if (failure_) return std::unexpected(*failure_);
    // zlib counts its input in unsigned int.
    for (std::size_t start = 0; start < input.size(); start += kMaxSlice) {
      if (auto result = decodeSlice(input.substr(start, kMaxSlice), out); !result) return result;
    }
    return {};
  }

  DecodeResult finish() override {
    if (failure_) return std::unexpected(*failure_);
    if (memberEnded_) return {};
    const bool noHeader = firstMember() && header_.done != 1;
    const std::string message = "gzip: unexpected end of input";
    return fail(noHeader ? openFailure(message) : readFailure(message));
  }

 private:
  static Error openFailure(std::string message) {
    return Error{std::move(message), ErrorKind::kOpen};
  }
  static Error readFailure(std::string message) {
    return Error{std::move(message), ErrorKind::kDecode};
  }

  DecodeResult decodeSlice(std::string_view input, std::string& out) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    bool outputPending = false;
    while (stream_.avail_in > 0 || outputPending) {
      if (memberEnded_) startNextMember();
      std::array<char, kChunk> buffer;
      stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream_.avail_out = static_cast<uInt>(buffer.size());
      const int code = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t got = buffer.size() - stream_.avail_out;
      if (auto appended = detail::appendDecoded({buffer.data(), got}, out, produced_, maxSize_);
          !appended) {
        return fail(appended.error());
      }
      outputPending = stream_.avail_out == 0;
      if (code == Z_STREAM_END) {
        memberEnded_ = true;
        outputPending = false;
      } else if (code == Z_BUF_ERROR) {
        break;  // all input taken and no output waiting
      } else if (code != Z_OK) {
        return fail(inflateFailure(code));
      }
    }
    return {};
  }

  // zlib fills `header_` as it reads a member's header; a reset forgets it.
  void watchHeader() {
    header_ = gz_header{};
    inflateGetHeader(&stream_, &header_);
  }

  // A gzip body may be several members one after another.
  void startNextMember() {
    inflateReset(&stream_);
    watchHeader();
    memberEnded_ = false;
    firstMember_ = false;
  }

  bool firstMember() const { return firstMember_; }

  Error inflateFailure(int code) const {
    if (code == Z_MEM_ERROR) return readFailure("out of memory");
    if (header_.done != 1) {
      if (firstMember()) return openFailure("gzip: invalid header");
      return readFailure("gzip: trailing data after end of stream");
    }
    const char* detail = stream_.msg != nullptr ? stream_.msg : "invalid compressed data";
    return readFailure(std::string("gzip: ") + detail);
  }

  std::unexpected<Error> fail(Error failure) {
    failure_ = std::move(failure);
    return std::unexpected(*failure_);
  }

  std::size_t maxSize_;
  std::size_t produced_ = 0;
  z_stream stream_{};
  gz_header header_{};
  bool ready_ = false;
  bool memberEnded_ = false;
  bool firstMember_ = true;  // no member has started after the first
  std::optional<Error> failure_;
};

}  // namespace

std::unique_ptr<ContentDecoder> makeGzipDecoder(std::size_t maxSize) {
  return std::make_unique<GzipDecoder>(maxSize);
}

}  // namespace platform::http
