// The extraction rules over a read archive: the bundle's version, the
// specifiers that name no file of the function, one leading BOM, the names.

#include "eszip/extract.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "eszip/archive.hpp"
#include "eszip/parse_int.hpp"
#include "eszip/unwrap.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/url_path.hpp"

namespace eszip {
namespace {

constexpr std::string_view kVersionSpecifier = "---SUPABASE-ESZIP-VERSION-ESZIP---";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kFileScheme = "file://";

// Internal modules (the version module among them), npm packages, static and
// virtual files, and remote imports: none is a source file of the function.
constexpr std::array<std::string_view, 6> kDroppedPrefixes = {
    "---", "npm:", "static:", "vfs:", "https:", "jsr:"};

bool isDropped(std::string_view specifier) {
  return std::ranges::any_of(
      kDroppedPrefixes, [&](std::string_view prefix) { return specifier.starts_with(prefix); });
}

// Whether the bundle's names are file URLs (version 2 and up). A bundle
// without the version module is of version 0; one whose version module
// cannot be read fails.
platform::Result<bool> namesAreFileUrls(const Archive& archive) {
  if (!archive.contains(kVersionSpecifier)) return false;
  const auto version = archive.source(kVersionSpecifier);
  if (version.state != SourceLookup::State::kFound || !platform::text::isValidUtf8(version.bytes)) {
    return platform::fail(
        "the version module " + std::string(kVersionSpecifier) + " cannot be read",
        platform::ErrorKind::kDecode);
  }
  const auto number = parseInt(version.bytes);
  return number.has_value() && *number >= 2;
}

// The path of the specifier as a URL (with "file://" in front for version 2
// and up), or else its last non-empty "/"-separated piece.
std::optional<std::string> fileName(std::string_view specifier, bool fileUrls) {
  std::string url;
  if (fileUrls && !specifier.starts_with(kFileScheme)) url.append(kFileScheme);
  url.append(specifier);
  if (auto path = platform::url::urlPathname(url)) return path;
  std::string_view rest = url;
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  const auto slash = rest.rfind('/');
  return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

// The path of a file URL as written, before any parser resolves its dots.
std::string specifierPath(std::string_view specifier, bool fileUrls) {
  if (specifier.starts_with(kFileScheme)) {
    specifier.remove_prefix(kFileScheme.size());
  } else if (!fileUrls) {
    return {};
  }
  const auto path = specifier.find('/');
  if (path == std::string_view::npos) return {};
  specifier.remove_prefix(path);
  return std::string(specifier.substr(0, specifier.find_first_of("?#")));
}

// A text module loses one leading BOM; bytes that are no UTF-8 stay as they are.
std::string_view content(std::string_view source) {
  if (platform::text::isValidUtf8(source) && source.starts_with(kBom)) {
    source.remove_prefix(kBom.size());
  }
  return source;
}

}  // namespace

platform::Result<SourceFiles> extractSourceFiles(std::string archive, std::size_t maxDecodedSize) {
  SourceFiles result;
  result.archive = PLATFORM_TRY(unwrapArchive(std::move(archive), maxDecodedSize));
  // The views below point into result.archive's buffer, which a move of
  // `result` keeps in place (an archive is never short enough to sit inside
  // the string itself: magic and lengths alone take more).
  const auto parsed = PLATFORM_TRY(Archive::read(result.archive));
  const bool fileUrls = PLATFORM_TRY(namesAreFileUrls(parsed));
  for (const auto specifier : parsed.specifiers()) {
    if (isDropped(specifier)) continue;
    const auto source = parsed.source(specifier);
    if (source.state != SourceLookup::State::kFound) continue;
    auto name = fileName(specifier, fileUrls);
    if (!name) continue;
    result.files.push_back(
        {std::move(*name), specifierPath(specifier, fileUrls), content(source.bytes)});
  }
  return result;
}

}  // namespace eszip
