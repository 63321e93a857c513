#include "instance/api/function_bundle.hpp"

#include <map>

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
  std::vector<std::string_view> segments;
  while (true) {
    const auto slash = name.find('/');
    const auto segment = name.substr(0, slash);
    if (segment == ".." && !segments.empty() && segments.back() != "..") {
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) return segments;
    name.remove_prefix(slash + 1);
  }
}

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

platform::Result<std::string> buildFunctionBundle(const std::vector<UploadedFile>& files) {
  std::vector<eszip::Module> modules{{kVersionSpecifier, kBundleVersion}};
  std::map<std::string, std::size_t> positions;
  for (const auto& file : files) {
    auto specifier = moduleSpecifier(file.name);
    const auto [known, added] = positions.try_emplace(specifier, modules.size());
    if (added) {
      modules.push_back({std::move(specifier), file.content});
    } else {
      modules[known->second].source = file.content;
    }
  }
  return eszip::writeArchive(modules);
}

}  // namespace zolvi::instance
