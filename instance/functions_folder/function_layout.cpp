#include "instance/functions_folder/function_layout.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "platform/text/hex.hpp"

namespace zolvi::instance {
namespace {

// The longest name a folder can have on Linux file systems.
constexpr std::size_t kMaxSlugBytes = 255;

bool isAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

struct Placement {
  bool shared = false;
  std::string path;
};

// The parts of `name` with empty and "." parts dropped and each ".." taking
// away the part before it; the ".." that no part is left for stay in front.
std::vector<std::string_view> resolvedParts(std::string_view name) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto slash = name.find('/');
    const auto part = name.substr(0, slash);
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

std::string joined(std::vector<std::string_view>::const_iterator begin,
                   std::vector<std::string_view>::const_iterator end) {
  std::string path;
  for (auto part = begin; part != end; ++part) {
    if (!path.empty()) path.push_back('/');
    path.append(*part);
  }
  return path;
}

// "../_shared/x.ts" goes below the shared folder as "x.ts"; every other name
// stays below the function's folder.
platform::Result<Placement> place(std::string_view name) {
  const auto refused = [&](std::string_view why) {
    return platform::fail("the file name " + inQuotes(name) + " " + std::string(why));
  };
  if (name.find('\0') != std::string_view::npos) return refused("holds a NUL byte");
  if (name.starts_with('/')) return refused("is absolute");
  const auto parts = resolvedParts(name);
  const bool shared = parts.size() >= 2 && parts[0] == ".." && parts[1] == kSharedFolder;
  const auto first = parts.begin() + (shared ? 2 : 0);
  if (first != parts.end() && *first == "..") {
    return refused("leads outside the function's folder and the shared folder");
  }
  if (first == parts.end()) return refused("names a folder, not a file");
  return Placement{shared, joined(first, parts.end())};
}

// A relative module specifier for `path` below the function's folder, with
// every byte a URL could read as something else percent-encoded.
std::string specifierFor(const Placement& entry) {
  std::string specifier = entry.shared ? std::string("../") + kSharedFolder + "/" : "./";
  for (const char c : entry.path) {
    if (isAsciiAlphanumeric(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      specifier.push_back(c);
    } else {
      platform::text::appendPercentEscape(specifier, static_cast<unsigned char>(c));
    }
  }
  return specifier;
}

// An index.ts that runs the entry point and stands for it: a module that
// calls Deno.serve serves by being run, one that exports `default { fetch }`
// serves by its export, which is passed on (as undefined where there is
// none: `export { default } from` fails on such a module), with its named
// exports beside it.
std::string generatedEntryFor(const std::string& specifier) {
  const std::string quoted = "\"" + specifier + "\"";
  return "// Written by zolvi-instance: the edge runtime starts a function at its index.ts.\n"
         "import * as entry from " +
         quoted + ";\nexport * from " + quoted + ";\nexport default entry.default;\n";
}

// A path cannot be a file and, for a longer name, a folder at once.
platform::Result<void> checkFileFolderClash(const std::vector<PlacedFile>& files,
                                            std::string_view where) {
  std::set<std::string_view> paths;
  for (const auto& file : files) paths.insert(file.path);
  for (const auto& file : files) {
    for (auto slash = file.path.find('/'); slash != std::string::npos;
         slash = file.path.find('/', slash + 1)) {
      const std::string_view folder(file.path.data(), slash);
      if (paths.contains(folder)) {
        return platform::fail("the file names " + inQuotes(folder) + " and " + inQuotes(file.path) +
                              " " + std::string(where) + " need one path as file and folder");
      }
    }
  }
  return {};
}

// Adds `file`, replacing an earlier file of the same path in its place.
void addPlaced(std::vector<PlacedFile>& files, std::map<std::string, std::size_t>& positions,
               PlacedFile file) {
  const auto [known, added] = positions.try_emplace(file.path, files.size());
  if (added) {
    files.push_back(std::move(file));
  } else {
    files[known->second].content = file.content;
  }
}

}  // namespace

std::string slugRefusal(std::string_view slug) {
  if (slug == kRouterFolder) {
    return "the slug \"main\" names the edge runtime's router and cannot be deployed to the "
           "functions folder";
  }
  if (slug.starts_with('_') || slug.starts_with('.')) {
    return "the slug " + inQuotes(slug) +
           " starts with \"_\" or \".\", which the functions folder keeps for shared code and "
           "hidden files";
  }
  const bool servable =
      !slug.empty() && slug.size() <= kMaxSlugBytes && isAsciiAlphanumeric(slug.front()) &&
      std::all_of(slug.begin(), slug.end(),
                  [](char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '_'; });
  if (servable) return {};
  return "the slug " + inQuotes(slug) +
         " cannot name a folder of the functions folder: use at most 255 ASCII letters, digits, "
         "\"-\" and \"_\", starting with a letter or digit";
}

platform::Result<void> layOutFunction(std::string_view entrypoint,
                                      const std::vector<UploadedName>& files,
                                      FunctionLayout& layout) {
  std::map<std::string, std::size_t> ownPositions;
  std::map<std::string, std::size_t> sharedPositions;
  for (const auto& file : files) {
    auto placed = place(file.name);
    if (!placed) return std::unexpected(placed.error());
    if (placed->shared) {
      addPlaced(layout.shared, sharedPositions, {std::move(placed->path), file.content});
    } else {
      addPlaced(layout.own, ownPositions, {std::move(placed->path), file.content});
    }
  }
  auto entry = place(entrypoint);
  if (!entry) return std::unexpected(entry.error());
  if (entry->shared || entry->path != kRuntimeEntry) {
    if (ownPositions.contains(kRuntimeEntry)) {
      return platform::fail(
          "the upload has an index.ts at the function's root but its entry point is " +
          inQuotes(entrypoint) + ": the edge runtime would run index.ts instead");
    }
    layout.generatedEntry = generatedEntryFor(specifierFor(*entry));
    layout.own.push_back({kRuntimeEntry, layout.generatedEntry});
  }
  if (auto own = checkFileFolderClash(layout.own, "of the function"); !own) return own;
  return checkFileFolderClash(layout.shared, "below _shared");
}

// Built by appending: g++ 12 at -O3 misreads `"\"" + text` as an
// overlapping copy.
std::string inQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

}  // namespace zolvi::instance
