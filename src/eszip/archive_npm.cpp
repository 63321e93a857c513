// The npm section: package records of an id and its dependencies, each
// dependency a name and the index of another package of the section.

#include <optional>
#include <string>

#include "eszip/archive_reader.hpp"
#include "eszip/npm_id.hpp"
#include "platform/text/utf8.hpp"

namespace eszip {
namespace {

// The highest package index that a dependency names, and the package that
// names it: checked once the package count is known.
struct HighestDependency {
  std::optional<std::uint32_t> index;
  std::string_view from;
};

// One package record, taken off `records`.
platform::Result<void> readPackage(ByteReader& records, std::size_t number,
                                   HighestDependency& highest) {
  const auto endsAt = [&](const std::string& inside) {
    return failure("the npm section ends at " + at(records.end()) + ", inside " + inside);
  };
  const auto id = records.string();
  if (!id) return endsAt("the id of npm package " + std::to_string(number));
  if (!platform::text::isValidUtf8(*id)) {
    return failure("the id of npm package " + std::to_string(number) + " is not UTF-8");
  }
  const std::string package = "the npm package " + quoted(*id);
  if (!isNpmPackageId(*id)) return failure(package + " has no valid id (name@version)");
  const auto dependencies = records.u32();
  if (!dependencies) return endsAt(package);
  for (std::uint32_t i = 0; i < *dependencies; ++i) {
    // Each dependency takes at least 8 bytes: a count beyond what is left
    // ends here, before it costs anything.
    const auto name = records.string();
    const auto index = name ? records.u32() : std::nullopt;
    if (!index) return endsAt(package);
    if (!platform::text::isValidUtf8(*name)) {
      return failure(package + " names a dependency that is not UTF-8");
    }
    if (!highest.index || *index >= *highest.index) highest = {*index, *id};
  }
  return {};
}

}  // namespace

platform::Result<void> ArchiveReader::readNpmSection() {
  const auto section = PLATFORM_TRY(readSection("the npm section"));
  PLATFORM_TRY(checkDigest("the npm section", section));
  const auto begin = static_cast<std::size_t>(section.data() - bytes_.data());
  ByteReader records(bytes_, begin, begin + section.size());
  std::size_t packages = 0;
  HighestDependency highest;
  while (!records.atEnd()) PLATFORM_TRY(readPackage(records, ++packages, highest));
  if (highest.index && *highest.index >= packages) {
    return failure("the npm package " + quoted(highest.from) + " depends on package " +
                   std::to_string(*highest.index) + ", of " + std::to_string(packages));
  }
  // An empty section leaves the header's npm specifiers unchecked, as the
  // parser package has it.
  return packages == 0 ? platform::Result<void>{} : checkNpmSpecifiers(packages);
}

platform::Result<void> ArchiveReader::checkNpmSpecifiers(std::size_t packages) const {
  for (const auto& entry : archive_.entries_) {
    if (!entry.replaced && entry.kind == Archive::EntryKind::kNpm && entry.package >= packages) {
      return failure("the npm specifier " + quoted(entry.specifier) + " names package " +
                     std::to_string(entry.package) + ", of " + std::to_string(packages));
    }
  }
  return {};
}

}  // namespace eszip
