/*
 * Turns a function's uploaded files into one archive that is laid out up front but read lazily.
 * Each file name is resolved and encoded into a module specifier, names that meet in one specifier
 * share a module, and the resulting sizes are enough to frame the archive. The frame and the files
 * then become an ordered list of stretches, which a body source walks from front to back once,
 * fetching file contents as they are asked for. Building the whole bundle in memory drains that
 * same source.
 */
#include "instance/api/function_bundle.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "eszip/writer.hpp"
#include "platform/text/hex.hpp"

namespace zolvi::instance {
namespace {

// "%" itself too, so that a reader that decodes the name gets it back as uploaded.
bool needsEncoding(unsigned char byte) {
  return byte <= 0x20 || byte >= 0x7f || byte == '#' || byte == '?' || byte == '\\' || byte == '%';
}

void appendEncoded(std::string& out, std::string_view segment) {
  for (const char c : segment) {
    const auto byte = static_cast<unsigned char>(c);
    if (needsEncoding(byte)) {
      platform::text::appendPercentEscape(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

// The segments of `name` once "." and empty segments are dropped and ".."
// removes its predecessor; the ".." that lead out of the function's folder
// stay in front, so that "../_shared/x.ts" and "_shared/x.ts" keep apart.
std::vector<std::string_view> resolvedSegments(std::string_view name) {
  // The segments are views into the caller's text, so they must not outlive it.
  std::vector<std::string_view> segments;
  while (true) {
    const auto slash = name.find('/');
    const auto segment = name.substr(0, slash);
    // "a/../../b" pushes "a", pops it at the first "..", keeps the second ".." because nothing is
    // left to remove, and ends as "..", "b". A kept ".." is never popped by a later one, so
    // "../.." stays two levels up.
    if (segment == ".." && !segments.empty() && segments.back() != "..") {
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    // This has to come before the step forward: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would never end.
    if (slash == std::string_view::npos) return segments;
    name.remove_prefix(slash + 1);
  }
}

// A stretch of the archive: bytes of its own, or a stored file.
struct Stretch {
  std::string bytes;
  std::size_t file = kNoFile;
  // For a stretch with bytes of its own this must equal their length, since reading copies by this
  // count; for a stored file `bytes` stays empty and this is the only length known.
  std::uint64_t size = 0;
  static constexpr std::size_t kNoFile = std::numeric_limits<std::size_t>::max();
};

class BundleSource final : public BodySource {
 public:
  BundleSource(std::unique_ptr<StoredFiles> files, std::vector<Stretch> stretches)
      : files_(std::move(files)), stretches_(std::move(stretches)) {
    for (const auto& stretch : stretches_) size_ += stretch.size;
  }

  std::uint64_t size() const override { return size_; }
  std::uint64_t heldBytes() const override { return files_->heldBytes(); }

  // Fills `into` across stretch borders and returns less than its size only once the archive is
  // used up. With a 10-byte head and an 8-byte buffer, the first call takes 8 bytes of the head
  // and the second its last 2, then goes on into the version text.
  platform::Result<std::size_t> read(std::span<char> into) override {
    std::size_t filled = 0;
    while (filled < into.size() && current_ < stretches_.size()) {
      const auto& stretch = stretches_[current_];
      const auto room = into.subspan(filled);
      std::size_t got = 0;
      if (stretch.file == Stretch::kNoFile) {
        got =
            static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), stretch.size - offset_));
        std::memcpy(room.data(), stretch.bytes.data() + offset_, got);
      } else {
        const auto wanted = room.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), stretch.size - offset_)));
        auto read = files_->read(stretch.file, offset_, wanted);
        if (!read) return std::unexpected(read.error());
        got = *read;
        // The archive's head has already promised this length, so a short file has to fail; going
        // on with nothing read would repeat this loop forever.
        if (got == 0 && !wanted.empty()) return platform::fail("a stored file ended early");
      }
      filled += got;
      offset_ += got;
      // An empty file gets here with nothing read and both numbers 0, so it is passed over instead
      // of being taken for one that ended early.
      if (offset_ == stretch.size) {
        ++current_;
        offset_ = 0;
      }
    }
    return filled;
  }

 private:
  std::unique_ptr<StoredFiles> files_;
  std::vector<Stretch> stretches_;
  std::uint64_t size_ = 0;
  std::size_t current_ = 0;   // the stretch being read
  std::uint64_t offset_ = 0;  // into it
};

}  // namespace

std::string moduleSpecifier(std::string_view fileName) {
  std::string specifier = "file://";
  const auto segments = resolvedSegments(fileName);
  if (segments.empty()) return specifier + "/";
  for (const auto segment : segments) {
    specifier.push_back('/');
    appendEncoded(specifier, segment);
  }
  return specifier;
}

platform::Result<std::unique_ptr<BodySource>> streamFunctionBundle(
    std::unique_ptr<StoredFiles> files) {
  // The version module's source is the archive's own; every other module's
  // is a stored file.
  std::vector<eszip::ModuleSize> modules{{kVersionSpecifier, sizeof kBundleVersion - 1}};
  // Runs parallel to `modules`: the entry at the same position says which stored file holds that
  // module's content.
  std::vector<std::size_t> sources{Stretch::kNoFile};
  std::map<std::string, std::size_t> positions;
  const auto& entries = files->entries();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    auto specifier = moduleSpecifier(entries[index].name);
    // The specifier is passed as an lvalue, so the map copies it and it can still be moved into
    // `modules` below. The position stored is the one the new module is about to get.
    const auto [known, added] = positions.try_emplace(specifier, modules.size());
    if (added) {
      modules.push_back({std::move(specifier), entries[index].size});
      sources.push_back(index);
    } else {
      // Size and source change together, or the head would announce one file's length and the body
      // send another's. After "a.ts", "b.ts" and "./a.ts", module 1 keeps its place but takes its
      // size and content from entry 2.
      modules[known->second].size = entries[index].size;
      sources[known->second] = index;
    }
  }
  // Framing waits for the loop to end because a later duplicate can still change the size of an
  // earlier module.
  auto frame = eszip::frameArchive(modules);
  if (!frame) return std::unexpected(frame.error());

  std::vector<Stretch> stretches;
  // One stretch per module, plus the head and the tail.
  stretches.reserve(modules.size() + 2);
  // Taken before the move, which leaves the string's length unspecified; the same goes for the
  // tail.
  const auto headSize = frame->head.size();
  stretches.push_back({std::move(frame->head), Stretch::kNoFile, headSize});
  stretches.push_back({kBundleVersion, Stretch::kNoFile, sizeof kBundleVersion - 1});
  // Starts at 1 because module 0 is the version text just added. The stretches must keep the order
  // of `modules`, which the frame was made from.
  for (std::size_t module = 1; module < modules.size(); ++module) {
    stretches.push_back({{}, sources[module], modules[module].size});
  }
  const auto tailSize = frame->tail.size();
  stretches.push_back({std::move(frame->tail), Stretch::kNoFile, tailSize});
  return std::make_unique<BundleSource>(std::move(files), std::move(stretches));
}

platform::Result<std::string> buildFunctionBundle(const std::vector<UploadedFile>& files) {
  auto source = streamFunctionBundle(std::make_unique<FilesInMemory>(files));
  if (!source) return std::unexpected(source.error());
  // The source knows its full length before anything is read, so the buffer is made at its final
  // size once.
  std::string bundle(static_cast<std::size_t>((*source)->size()), '\0');
  if (auto read = readWhole(**source, bundle); !read) return std::unexpected(read.error());
  return bundle;
}

}  // namespace zolvi::instance
