/*
 * Builds a table of archives, each paired with the files it must give, in order, or with a
 * fragment of the error it must cause. The add functions each append rows for one topic, using
 * EszipArchive to write the bytes, and makeCases calls them in turn. Rows hold finished bytes, so
 * they do not depend on each other. Where the extraction script is expected to behave differently,
 * differs() adds the kind of difference and the script's own file list.
 */
#include "support/eszip_cases.hpp"

#include <cstdint>
#include <string_view>

#include "support/compress.hpp"
#include "support/eszip_archive.hpp"

namespace testsupport {
namespace {

using namespace std::string_literals;
using Part = EszipArchive::Part;
using Difference = ScriptDifference;

// The specifier of the module whose text states the version. It starts with \"---\", one of the
// dropped prefixes, so no expected file list names it.
const std::string kVersion = "---SUPABASE-ESZIP-VERSION-ESZIP---";
const std::string kMagics[] = {"ESZIP_V2", "ESZIP2.1", "ESZIP2.2", "ESZIP2.3"};

// An archive of version 2: its version module comes first.
EszipArchive versioned(const std::string& magic = "ESZIP2.3", std::string_view version = "2") {
  EszipArchive archive(magic);
  // This source takes the first slot. Without a checksum the text \"2\" fills offset 0 alone and
  // the next slot starts at 1, which is where the offsets in the error texts of later rows come
  // from.
  archive.module(kVersion, version);
  return archive;
}

EszipCase ok(std::string name, std::string archive, ExtractedFiles files) {
  return {std::move(name), std::move(archive), std::move(files)};
}

EszipCase bad(std::string name, std::string archive, std::string errorContains) {
  // An empty `files` is what marks a row that must fail. The text is a fragment: several rows stop
  // it before a byte position, so that they do not depend on the exact number.
  return {std::move(name), std::move(archive), std::nullopt, std::move(errorContains)};
}

EszipCase differs(EszipCase row, Difference difference, std::optional<ExtractedFiles> script) {
  // The row's own expectation stays as it was, since the script's result is kept beside it. A row
  // that passes std::nullopt gives no file list for the script.
  row.difference = difference;
  row.scriptFiles = std::move(script);
  return row;
}

void addVersions(std::vector<EszipCase>& rows) {
  // The same two modules go through each of the four layouts, with and without an options or npm
  // section and with the digests each magic starts with.
  for (const auto& magic : kMagics) {
    auto archive = versioned(magic);
    archive.module("file:///index.ts", "export default 1;\n").module("file:///lib/util.ts", "util");
    rows.push_back(ok(magic + ": modules in header order", archive.bytes(),
                      {{"/index.ts", "export default 1;\n"}, {"/lib/util.ts", "util"}}));
  }
  const ExtractedFiles one = {{"/a.ts", "A"}};
  const auto withOptions = [](auto&& configure) {
    EszipArchive archive("ESZIP2.3");
    // The options are set before any module is added, because the digest size decides the slot
    // offsets written into the header.
    configure(archive);
    archive.module(kVersion, "2").module("file:///a.ts", "A");
    return archive.bytes();
  };
  rows.push_back(
      ok("2.3 with SHA-256 digests", withOptions([](EszipArchive& a) { a.checksum(1); }), one));
  rows.push_back(ok("2.3 with SHA-256 and its size given",
                    withOptions([](EszipArchive& a) { a.checksum(1, 32); }), one));
  rows.push_back(
      ok("2.3 with XXH3-64 digests", withOptions([](EszipArchive& a) { a.checksum(2, 8); }), one));
  // The options say only 00 02, while the writer still appends 8-byte digests. The missing size is
  // what must be reported, not a failed digest.
  rows.push_back(bad("XXH3-64 without its digest size, which the parser package does not know",
                     withOptions([](EszipArchive& a) { a.checksum(2); }),
                     "the options name checksum 2 without its digest size"));
  rows.push_back(ok(
      "2.2 with XXH3-64 digests",
      [] {
        EszipArchive a("ESZIP2.2");
        a.checksum(2, 8).module(kVersion, "2").module("file:///a.ts", "A");
        return a.bytes();
      }(),
      one));
  // The writer fills the digests of id 9 with four zero bytes each. The row passes only if a
  // reader steps over them without comparing.
  rows.push_back(ok("an unknown checksum with its size is never checked",
                    withOptions([](EszipArchive& a) { a.checksum(9, 4); }), one));
  // The options section has length 0 here. The writer's digest size is still the 0 set by the
  // constructor, so no digests follow either.
  rows.push_back(ok("empty options: no checksum",
                    withOptions([](EszipArchive& a) { a.rawOptions(""); }), one));
  // Key 0 comes first with 1 (SHA-256), then key 7, then key 0 again with 0 (none), then key 1
  // with size 0. The archive holds no digests, so a reader that kept the first pair would fail.
  // The s suffix keeps the zero bytes in the text.
  rows.push_back(ok("a later option pair wins, unknown keys are ignored",
                    withOptions([](EszipArchive& a) { a.rawOptions("\0\1\7\7\0\0\1\0"s); }), one));
  rows.push_back(bad("options of an odd length",
                     withOptions([](EszipArchive& a) { a.rawOptions("\0\0\1"s); }),
                     "the options hold 3 bytes, not pairs of bytes"));
  rows.push_back(bad("an unknown checksum without its size",
                     withOptions([](EszipArchive& a) { a.rawOptions("\0\7"s); }),
                     "the options name checksum 7 without its digest size"));
  // The writer cuts the SHA-256 value to its first 8 bytes, and a part of the digest must not
  // count as a match.
  rows.push_back(bad("SHA-256 with a digest size of 8 never matches",
                     withOptions([](EszipArchive& a) { a.checksum(1, 8); }),
                     "the options fails its SHA-256 check"));
  // Each section is followed by 32 zero bytes, while checksum 0 has an empty digest to compare
  // them with. The options are the first section read, so the error names them.
  rows.push_back(bad("no checksum with a digest size of 32 never matches",
                     withOptions([](EszipArchive& a) { a.checksum(0, 32); }),
                     "the options fails its empty check"));
}

// Each checksum kind with one bad digest in each part that carries one.
void addBadDigests(std::vector<EszipCase>& rows) {
  struct Kind {
    std::string magic;
    std::uint8_t id;
    std::string name;
  };
  // The first two magics have a fixed checksum and no options to state it, so only 2.3 appears
  // with both kinds. With the parts skipped below, this makes 3 + 4 + 5 + 5 = 17 rows.
  const Kind kinds[] = {{"ESZIP_V2", 1, "SHA-256"},
                        {"ESZIP2.1", 1, "SHA-256"},
                        {"ESZIP2.3", 1, "SHA-256"},
                        {"ESZIP2.3", 2, "XXH3-64"}};
  const std::pair<Part, std::string> parts[] = {
      {Part::kOptions, "the options"},
      {Part::kHeader, "the header"},
      {Part::kNpm, "the npm section"},
      {Part::kSource, "the source of \"file:///a.ts\""},
      {Part::kSourceMap, "the source map of \"file:///a.ts\""}};
  for (const auto& kind : kinds) {
    for (const auto& [part, what] : parts) {
      // A part is skipped when the layout has no such section, since damage() would then change
      // nothing and the archive would load.
      if (part == Part::kOptions && kind.magic != "ESZIP2.3") continue;
      if (part == Part::kNpm && kind.magic == "ESZIP_V2") continue;
      EszipArchive archive(kind.magic);
      // Must come before the first slot: with SHA-256 the source \"A\" starts at offset 33, with
      // XXH3-64 at 9.
      if (kind.magic == "ESZIP2.3") archive.checksum(kind.id, kind.id == 2 ? 8 : 32);
      archive.module(kVersion, "2");
      std::uint32_t map = 0;
      archive.mapSlot("{}", &map);
      std::uint32_t source = 0;
      // The lengths 1 and 2 are those of \"A\" and \"{}\" without their digests.
      archive.sourceSlot("A", &source).moduleAt("file:///a.ts", source, 1, 0, map, 2);
      // The version module holds source slot 0, so \"A\" is slot 1. The map section has a single
      // slot, and the other parts are always index 0. No npm package is added, so the npm digest
      // covers an empty section.
      archive.damage(part, part == Part::kSource ? 1 : 0);
      auto row = bad(kind.magic + " " + kind.name + ": a bad digest of " + what, archive.bytes(),
                     what + " fails its " + kind.name + " check");
      // For XXH3-64 the script is expected to list the file in spite of the bad digest, so these
      // rows carry both results.
      if (kind.id == 2)
        row = differs(row, Difference::kXxh3Checked, ExtractedFiles{{"/a.ts", "A"}});
      rows.push_back(row);
    }
  }
}

void addRedirects(std::vector<EszipCase>& rows) {
  // Each redirect is listed under its own name with the source found at the end of the chain, in
  // header order: `a` passes through `b` to reach `c`.
  rows.push_back(ok("a chain of redirects reaches its module",
                    versioned()
                        .redirect("file:///a.ts", "file:///b.ts")
                        .redirect("file:///b.ts", "file:///c.ts")
                        .module("file:///c.ts", "C")
                        .bytes(),
                    {{"/a.ts", "C"}, {"/b.ts", "C"}, {"/c.ts", "C"}}));
  // Following a redirect has to stop on a cycle. Entries that reach no module are left out without
  // making the whole archive fail.
  rows.push_back(ok("a redirect loop, a self-redirect and a dangling one are left out",
                    versioned()
                        .redirect("file:///loop1.ts", "file:///loop2.ts")
                        .redirect("file:///loop2.ts", "file:///loop1.ts")
                        .redirect("file:///self.ts", "file:///self.ts")
                        .redirect("file:///dangling.ts", "file:///nowhere.ts")
                        .module("file:///kept.ts", "K")
                        .bytes(),
                    {{"/kept.ts", "K"}}));
  // Dropping applies to the names that are listed, not to lookups: the https module gives no file
  // itself but must still be found as a target.
  rows.push_back(ok("a redirect into a dropped specifier gives its source",
                    versioned()
                        .redirect("file:///a.ts", "https://deno.land/x/mod.ts")
                        .module("https://deno.land/x/mod.ts", "remote")
                        .bytes(),
                    {{"/a.ts", "remote"}}));
}

void addRepeatsAndKinds(std::vector<EszipCase>& rows) {
  // The first entry is empty and so takes no slot. With text in it, the archive would leave a slot
  // without an owner, as in the row further down.
  rows.push_back(ok("a repeated specifier moves to the end with the later source",
                    versioned()
                        .module("file:///a.ts", "")
                        .module("file:///b.ts", "B")
                        .module("file:///a.ts", "A2")
                        .bytes(),
                    {{"/b.ts", "B"}, {"/a.ts", "A2"}}));
  // The new entry takes over both the kind and the place: `a` stood first as a redirect and is
  // expected last as a module.
  rows.push_back(ok("a redirect replaced by a module",
                    versioned()
                        .redirect("file:///a.ts", "file:///b.ts")
                        .module("file:///b.ts", "B")
                        .module("file:///a.ts", "A")
                        .bytes(),
                    {{"/b.ts", "B"}, {"/a.ts", "A"}}));
  // The version takes offset 0, \"A1\" offsets 1 and 2, and \"A2\" starts at 3. The later entry
  // replaces the earlier one, so nothing is left that claims offset 1.
  rows.push_back(bad("a repeated specifier leaves its earlier slot without an owner",
                     versioned().module("file:///a.ts", "A1").module("file:///a.ts", "A2").bytes(),
                     "the sources section has no slot at offset 1"));
  const std::pair<std::uint8_t, std::string> kinds[] = {
      {0, "JavaScript"}, {1, "JSON"}, {2, "JSONC"}, {3, "opaque data"}, {4, "Wasm"}};
  for (const auto& magic : {std::string("ESZIP_V2"), std::string("ESZIP2.3")}) {
    auto archive = versioned(magic);
    ExtractedFiles files;
    for (const auto& [kind, name] : kinds) {
      const std::string specifier = "file:///kind" + std::to_string(kind);
      // The kind's name serves as the source, so each expected file shows which entry it came
      // from.
      archive.module(specifier, name, kind);
      files.emplace_back("/kind" + std::to_string(kind), name);
    }
    rows.push_back(ok(magic + ": every module kind gives its bytes", archive.bytes(), files));
  }
  rows.push_back(bad("an unknown module kind", versioned().module("file:///a.ts", "A", 5).bytes(),
                     "the entry of \"file:///a.ts\" has the unknown module kind 5"));
  // A specifier of length 1, \"x\", then entry kind 3, the first value after module (0), redirect
  // (1) and npm specifier (2).
  rows.push_back(bad("an unknown entry kind", versioned().rawEntry("\0\0\0\1x\3"s).bytes(),
                     "the entry of \"x\" has the unknown entry kind 3"));
  // The specifier is the single byte ff, followed by entry kind 1 and an empty target. Entries
  // count from 1 and the version module is the first, hence entry 2.
  rows.push_back(bad("a specifier that is not UTF-8",
                     versioned().rawEntry("\0\0\0\1\xff\1\0\0\0\0"s).bytes(),
                     "the specifier of entry 2 (byte "));
  // After the six-byte specifier come the entry kind 0 and two bytes of the four-byte offset, so
  // the header's digest and length are right but its last entry is not whole.
  rows.push_back(bad("a header whose last entry is cut short",
                     versioned().rawEntry("\0\0\0\6file:/\0\0\0"s).bytes(),
                     "inside the entry of \"file:/\""));
}

void addContents(std::vector<EszipCase>& rows) {
  const std::string bom = "\xEF\xBB\xBF";
  // Of two BOMs in a row the second stays as text, a source that is nothing but a BOM becomes an
  // empty file, and one that is not at the start is left alone.
  rows.push_back(
      ok("one leading BOM is removed, no other",
         versioned()
             .module("file:///one.ts", bom + "x")
             .module("file:///two.ts", bom + bom + "y")
             .module("file:///only.ts", bom)
             .module("file:///inside.ts", "a" + bom)
             .bytes(),
         {{"/one.ts", "x"}, {"/two.ts", bom + "y"}, {"/only.ts", ""}, {"/inside.ts", "a" + bom}}));
  // The text holds characters of one, two, three and four bytes, as well as CR LF, a tab and the
  // control byte 01, none of which may be changed.
  rows.push_back(ok(
      "empty sources and UTF-8 text of every length",
      versioned()
          .module("file:///empty.ts", "")
          .module("file:///text.ts", "h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\r\n\t\x01")
          .bytes(),
      {{"/empty.ts", ""}, {"/text.ts", "h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80\r\n\t\x01"}}));
  const std::string wasm = "\0asm\1\0\0\0\x80\xff"s;
  // Each text breaks UTF-8 in another way: ed a0 80 would encode U+D800, and c0 af is a two-byte
  // form of \"/\". In the last one the BOM must stay, because bytes that are not text are given
  // unchanged.
  for (const auto& [what, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"a Wasm module", wasm},
           {"a lone byte 0xff", "a\xff"},
           {"a surrogate", "\xed\xa0\x80"},
           {"an overlong form", "\xc0\xaf"},
           {"a BOM before bytes that are no UTF-8", bom + "\xfe"}}) {
    auto archive = versioned();
    archive.module("file:///before.ts", "1")
        .module("file:///binary", bytes, 4)
        .module("file:///after.ts", "2");
    // The script is expected to leave out the binary file alone. The modules on either side show
    // that reading goes on after it.
    rows.push_back(differs(ok("non-UTF-8 bytes are kept: " + what, archive.bytes(),
                              {{"/before.ts", "1"}, {"/binary", bytes}, {"/after.ts", "2"}}),
                           Difference::kBinaryModule,
                           ExtractedFiles{{"/before.ts", "1"}, {"/after.ts", "2"}}));
  }
}

void addSlots(std::vector<EszipCase>& rows) {
  {
    EszipArchive archive = versioned();
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    // \"BB\" lies at offset 1 and \"A\" at 3, but the header names `a` first. Files come in header
    // order, whatever the order of the slots.
    archive.sourceSlot("BB", &b).sourceSlot("A", &a);
    archive.moduleAt("file:///a.ts", a, 1).moduleAt("file:///b.ts", b, 2);
    rows.push_back(ok("slots in another order than the header", archive.bytes(),
                      {{"/a.ts", "A"}, {"/b.ts", "BB"}}));
  }
  {
    EszipArchive archive = versioned();
    std::uint32_t a = 0;
    // The version is at 0, \"A\" at 1 and the unclaimed slot at 2, the offset that the error
    // names.
    archive.sourceSlot("A", &a).sourceSlot("unclaimed");
    archive.moduleAt("file:///a.ts", a, 1);
    rows.push_back(bad("a slot that no module claims", archive.bytes(),
                       "the sources section has no slot at offset 2"));
  }
  {
    EszipArchive archive = versioned();
    // The five bytes \"gap!A\" are one slot at offsets 1 to 5. The entry points at the final
    // \"A\", so a reader going through the section in order meets offset 1 first and finds no
    // owner.
    archive.moduleAt("file:///a.ts", 5, 1).sourceSlot("gap!A");
    rows.push_back(
        bad("a gap before a slot", archive.bytes(), "the sources section has no slot at offset 1"));
  }
  {
    EszipArchive archive = versioned();
    std::uint32_t shared = 0;
    // Both entries claim offset 1, and the later claim wins. The first module is then left out of
    // the list rather than reported as an error.
    archive.sourceSlot("S", &shared)
        .moduleAt("file:///first.ts", shared, 1)
        .moduleAt("file:///second.ts", shared, 1);
    rows.push_back(ok("two modules at one offset: the earlier is never filled", archive.bytes(),
                      {{"/second.ts", "S"}}));
  }
  {
    EszipArchive archive = versioned();
    const std::uint32_t end = archive.nextSourceOffset();
    archive.moduleAt("file:///past.ts", end, 1)
        .moduleAt("file:///zero.ts", end + 3, 0)
        .module("file:///a.ts", "A");
    rows.push_back(ok("slots at or past the end and a zero-length slot are never filled",
                      archive.bytes(), {{"/a.ts", "A"}}));
  }
  {
    EszipArchive archive = versioned();
    // The section really holds 4 bytes, the version and \"abc\". Stated as 2, it ends inside the
    // slot that starts at 1, and the slot is still expected whole.
    archive.module("file:///long.ts", "abc").sourcesLength(2);
    rows.push_back(
        ok("a slot runs past the section's stated length", archive.bytes(), {{"/long.ts", "abc"}}));
  }
  {
    EszipArchive archive("ESZIP2.3");
    // The sources hold only \"A\" at offset 0, so offset 7 is never reached. Failing here is
    // different from having no version module at all, which counts as version 0.
    archive.moduleAt(kVersion, 7, 1).module("file:///a.ts", "A");
    rows.push_back(bad("a version module that is never filled", archive.bytes(),
                       "the version module ---SUPABASE-ESZIP-VERSION-ESZIP--- cannot be read"));
  }
  {
    EszipArchive archive = versioned();
    std::uint32_t map = 0;
    archive.mapSlot("{\"version\":3}", &map);
    std::uint32_t source = 0;
    // 13 is the length of the map text. The second entry names a map at offset 99, far past the
    // section, which must not stop its empty source from being listed.
    archive.sourceSlot("A", &source).moduleAt("file:///a.ts", source, 1, 0, map, 13);
    archive.moduleAt("file:///b.ts", 0, 0, 0, 99, 1);
    rows.push_back(ok("source maps are read and never listed; a map never filled does not matter",
                      archive.bytes(), {{"/a.ts", "A"}, {"/b.ts", ""}}));
  }
  {
    EszipArchive archive = versioned();
    // \"M\" is at offset 0 and \"N\" at 1. The map fields of `a` are offset 0 and length 1, so
    // only the first slot has an owner.
    archive.moduleAt("file:///a.ts", 0, 0, 0, 0, 1).mapSlot("M").mapSlot("N");
    rows.push_back(bad("a map slot that no module claims", archive.bytes(),
                       "the source-map section has no slot at offset 1"));
  }
}

void addNpm(std::vector<EszipCase>& rows) {
  for (const auto& magic : {std::string("ESZIP2.1"), std::string("ESZIP2.3")}) {
    auto archive = versioned(magic);
    // Package 0 depends on package 1, which is added after it, so indexes may point forward. The
    // npm module is an ordinary entry that holds a slot, and only its prefix keeps it out of the
    // list.
    archive.npmSpecifier("chalk", 0)
        .module("npm:chalk@5.3.0", "npm")
        .module("file:///a.ts", "A")
        .npmPackage("chalk@5.3.0", {{"ansi-styles", 1}})
        .npmPackage("ansi-styles@6.2.1", {});
    rows.push_back(ok(magic + ": npm packages and specifiers are never listed", archive.bytes(),
                      {{"/a.ts", "A"}}));
  }
  // With one package only index 0 exists, so 1 is the smallest index that is out of range.
  rows.push_back(bad("an npm dependency index out of range",
                     versioned("ESZIP2.1").npmPackage("chalk@5.3.0", {{"x", 1}}).bytes(),
                     "the npm package \"chalk@5.3.0\" depends on package 1, of 1"));
  rows.push_back(bad("an npm specifier in ESZIP_V2",
                     versioned("ESZIP_V2").npmSpecifier("chalk", 0).bytes(),
                     "the entry of \"chalk\" is an npm specifier, which ESZIP_V2 has not"));
  // A package that claims two dependencies and holds one.
  rows.push_back(bad("an npm record cut short",
                     versioned("ESZIP2.1")
                         .rawNpm("\0\0\0\x0b"
                                 "chalk@5.3.0"
                                 "\0\0\0\2"
                                 "\0\0\0\1"
                                 "a"
                                 "\0\0\0\0"s)
                         .bytes(),
                     "the npm section ends at byte "));
}

void addTruncations(std::vector<EszipCase>& rows) {
  for (const auto& magic : kMagics) {
    auto archive = versioned(magic);
    // ESZIP_V2 has no npm section, so a package added there would not be written.
    if (magic != "ESZIP_V2") archive.npmPackage("chalk@5.3.0", {});
    std::uint32_t map = 0;
    archive.mapSlot("{}", &map);
    std::uint32_t source = 0;
    archive.sourceSlot("A", &source).moduleAt("file:///a.ts", source, 1, 0, map, 2);
    const std::string whole = archive.bytes();
    for (const std::size_t cut : archive.boundaries()) {
      // The last boundary is the end of the archive, and a cut there would remove nothing.
      if (cut == whole.size()) continue;
      // One cut falls where a part ends and one a byte further on. Where parts are a single byte
      // long, as slots without digests are here, neighbouring boundaries give the same cut, so row
      // names can repeat.
      for (const std::size_t at : {cut, cut + 1}) {
        if (at >= whole.size()) continue;
        rows.push_back(bad(magic + ": cut short at byte " + std::to_string(at), whole.substr(0, at),
                           "the archive ends at byte " + std::to_string(at) + ", inside "));
      }
    }
    rows.push_back(ok(magic + ": bytes after the source maps are ignored", whole + "trailing\0"s,
                      {{"/a.ts", "A"}}));
  }
}

// Each version module text with what it makes of "src/index.ts": version 2
// and up reads it as the file URL file://src/index.ts (host "src").
void addVersionRule(std::vector<EszipCase>& rows) {
  const ExtractedFiles version2 = {{"/index.ts", "I"}};
  const ExtractedFiles version0 = {{"index.ts", "I"}};
  // The flag tells whether the text counts as 2 or more. Only the whole number at the start
  // matters: \"2.9\" gives 2, \"10abc\" 10, \"0X10\" 16 and \"1e3\" just 1. White space in front
  // is skipped, including a BOM and a no-break space. The run of nines is too big for 64 bits and
  // must still count as large.
  const std::pair<std::string, bool> texts[] = {{"2", true},
                                                {"2.0", true},
                                                {" 2", true},
                                                {"\n\t 2", true},
                                                {"+2", true},
                                                {"0x2", true},
                                                {"0X10", true},
                                                {"2.9", true},
                                                {"10abc", true},
                                                {"\xEF\xBB\xBF"
                                                 "2",
                                                 true},
                                                {"\xC2\xA0"
                                                 "2",
                                                 true},
                                                {"1", false},
                                                {"1.9", false},
                                                {"-1", false},
                                                {"-0x2", false},
                                                {"0", false},
                                                {"abc", false},
                                                {"", false},
                                                {"0x", false},
                                                {"+", false},
                                                {"1e3", false},
                                                {"Infinity", false},
                                                {"99999999999999999999", true}};
  // One specifier is enough to tell the two rules apart, since the expected names differ only in
  // the leading slash. The empty text is a version module that can be read but holds no number.
  for (const auto& [text, fileUrls] : texts) {
    auto archive = versioned("ESZIP2.3", text);
    archive.module("src/index.ts", "I");
    rows.push_back(
        ok("the version \"" + text + "\"", archive.bytes(), fileUrls ? version2 : version0));
  }
  {
    EszipArchive archive("ESZIP2.3");
    // The target is an ordinary file module, so it is listed as well as giving the version.
    // \"/index.ts\" shows that its \"2\" was used.
    archive.redirect(kVersion, "file:///version.txt")
        .module("file:///version.txt", "2")
        .module("src/index.ts", "I");
    rows.push_back(ok("the version module reached through a redirect", archive.bytes(),
                      {{"/version.txt", "2"}, {"/index.ts", "I"}}));
  }
  {
    EszipArchive archive("ESZIP2.3");
    // An ordinary redirect to nowhere is left out quietly, but here the version module exists and
    // cannot be read, which is an error and not version 0.
    archive.redirect(kVersion, "file:///nowhere").module("src/index.ts", "I");
    rows.push_back(bad("a version module that redirects nowhere", archive.bytes(),
                       "the version module ---SUPABASE-ESZIP-VERSION-ESZIP--- cannot be read"));
  }
  {
    auto archive = versioned("ESZIP2.3",
                             "\xff"
                             "2");
    archive.module("src/index.ts", "I");
    rows.push_back(bad("a version module that is not UTF-8", archive.bytes(),
                       "the version module ---SUPABASE-ESZIP-VERSION-ESZIP--- cannot be read"));
  }
  for (const auto& magic : {std::string("ESZIP_V2"), std::string("ESZIP2.3")}) {
    EszipArchive archive(magic);
    // Version 0 takes the last piece of a plain path, so \"/abs/b.ts\" becomes \"b.ts\", while a
    // file URL keeps its whole path.
    archive.module("src/index.ts", "I").module("file:///lib/a.ts", "A").module("/abs/b.ts", "B");
    rows.push_back(differs(ok(magic + ": no version module is version 0", archive.bytes(),
                              {{"index.ts", "I"}, {"/lib/a.ts", "A"}, {"b.ts", "B"}}),
                           Difference::kMissingVersionModule, std::nullopt));
  }
}

void addDropped(std::vector<EszipCase>& rows) {
  auto archive = versioned();
  for (const auto* specifier :
       {"---internal", "npm:chalk", "static:a.txt", "vfs:/x", "https://deno.land/x.ts",
        "jsr:@std/path", "http://example.com/lib/h.ts", "file:///f.ts", "data:text/plain,hi",
        "NPM:upper.ts"}) {
    // Specifier and source are the same text, so each expected content tells which entry got
    // through. \"http:\" differs from the dropped \"https:\" by one letter, and \"NPM:\" from
    // \"npm:\" by case only.
    archive.module(specifier, specifier);
  }
  rows.push_back(ok("the six dropped prefixes, compared exactly", archive.bytes(),
                    {{"h.ts", "http://example.com/lib/h.ts"},
                     {"/f.ts", "file:///f.ts"},
                     {"plain,hi", "data:text/plain,hi"},
                     {"NPM:upper.ts", "NPM:upper.ts"}}));
  EszipArchive onlyDropped = versioned();
  // Nothing is left to list, and the result is an empty list rather than an error.
  onlyDropped.module("npm:a", "a").module("https://b/c.ts", "c");
  rows.push_back(ok("only dropped specifiers: no files", onlyDropped.bytes(), {}));
}

// Names of version 2: "file://" in front, then the URL's path, or the last
// piece of a text that is no absolute URL.
void addNames(std::vector<EszipCase>& rows) {
  const std::pair<std::string, std::optional<std::string>> names[] = {
      {"hello/index.ts", "/index.ts"},
      {"index.ts", "/"},
      {"/src/index.ts", "/src/index.ts"},
      {"file:///only/", "/only/"},
      {"my func/x.ts", "x.ts"},
      {"hello/a b.ts", "/a%20b.ts"},
      {" lead.ts", " lead.ts"},
      {"hello/q?x#y.ts", "/q"},
      {"hello/#frag", "/"},
      {"hello/../up.ts", "/up.ts"},
      {"hello/./a/../b.ts", "/b.ts"},
      {"hello/%2e%2E/dots.ts", "/dots.ts"},
      {"hello\\win.ts", "/win.ts"},
      {"C:/x.ts", "/C:/x.ts"},
      {"c|/x.ts", "/c:/x.ts"},
      {"hello/100%.ts", "/100%.ts"},
      {"hello/%41%zz.ts", "/%41%zz.ts"},
      {"h%41llo/x.ts", "/x.ts"},
      {"h%20llo/x.ts", "x.ts"},
      {"localhost/x.ts", "/x.ts"},
      {"1.2.3.4/v4.ts", "/v4.ts"},
      {"0x7f.1/v4.ts", "/v4.ts"},
      {"1.2.3.256/v4.ts", "v4.ts"},
      {"1.2.3.4.5/v4.ts", "v4.ts"},
      {"[::1]/v6.ts", "/v6.ts"},
      {"[2001:db8::1:0:0:1]/v6.ts", "/v6.ts"},
      {"[::1/v6.ts", "v6.ts"},
      {"[1:2:3:4:5:6:7:8:9]/v6.ts", "v6.ts"},
      {"a<b/x.ts", "x.ts"},
      {"hello/\xc3\xbc.ts", "/%C3%BC.ts"},
      {"\xc3\xbcn\xc3\xaf/x.ts", "/x.ts"},
      {"hello/tab\there.ts", "/tabhere.ts"},
      {"hello/", "/"},
      {"file://", "/"},
  };
  auto archive = versioned();
  ExtractedFiles files;
  for (const auto& [specifier, name] : names) {
    // Several specifiers share a name, \"/\" among them, and no two files are merged. The
    // specifier as content keeps them apart.
    archive.module(specifier, specifier);
    if (name) files.emplace_back(*name, specifier);
  }
  rows.push_back(ok("version 2 names", archive.bytes(), files));

  EszipArchive version0("ESZIP2.3");
  version0.module(kVersion, "1");
  // Below version 2 the URL rule applies only to texts that are already absolute URLs. Others give
  // their last piece that is not empty, so \"a/b/\" is \"b\", and a text with no such piece gives
  // no file.
  const std::pair<std::string, std::optional<std::string>> names0[] = {
      {"file:///src/a.ts", "/src/a.ts"},
      {"/src/index.ts", "index.ts"},
      {"a/b/", "b"},
      {"///", std::nullopt},
      {"", std::nullopt},
      {"plain", "plain"},
      {"http://h/p%41.ts", "/p%41.ts"}};
  ExtractedFiles files0;
  for (const auto& [specifier, name] : names0) {
    // The \"s\" in front keeps the source of the empty specifier from being empty, so every module
    // here has a slot of its own.
    version0.module(specifier, "s" + specifier);
    if (name) files0.emplace_back(*name, "s" + specifier);
  }
  rows.push_back(ok("version 1 names", version0.bytes(), files0));
}

void addFormats(std::vector<EszipCase>& rows) {
  rows.push_back(bad("an empty input", "", "unknown archive format (it is empty)"));
  // The message quotes the first eight bytes, as many as a magic has, which ends the JSON text at
  // \"versio\". Shorter inputs are quoted whole.
  rows.push_back(bad("the old JSON format", R"({"version":1,"modules":{}})",
                     "unknown archive format (it starts with \"{\"versio\")"));
  // Only the eight magic bytes are replaced. The rest is a well-formed 2.3 archive, so the magic
  // alone can be the cause.
  rows.push_back(bad("a future version", "ESZIP2.4" + versioned().bytes().substr(8),
                     "unknown archive format (it starts with \"ESZIP2.4\")"));
  rows.push_back(
      bad("a magic cut short", "ESZIP", "unknown archive format (it starts with \"ESZIP\")"));
  // The literal is split because \"a\" would be read as part of the ff escape. In the message the
  // four bytes that are not printable appear as \\x escapes, followed by \"abcd\" to make eight.
  rows.push_back(bad("control bytes in the first eight",
                     "\0\1\x7f\xff"
                     "abcdef"s,
                     "unknown archive format (it starts with \"\\x00\\x01\\x7f\\xffabcd\")"));
  auto inner = versioned();
  inner.module("file:///a.ts", "A");
  // The compressed part is a complete archive with its own magic, so after unwrapping it reads
  // like any other.
  rows.push_back(differs(
      ok("EZBR: a brotli-wrapped archive", "EZBR" + brotli(inner.bytes()), {{"/a.ts", "A"}}),
      Difference::kBrotliWrapped, std::nullopt));
  rows.push_back(bad("EZBR: a stream that does not decode",
                     "EZBR"
                     "not brotli at all",
                     "the brotli stream after \"EZBR\" does not decode"));
  // Unwrapping happens once. The inner \"EZBR\" is then an unknown magic, and the expected text
  // stops after it because the next bytes come from the compressor.
  rows.push_back(
      bad("EZBR: a wrapped archive inside a wrapped archive",
          "EZBR" + brotli("EZBR" + brotli(inner.bytes())),
          "the brotli stream after \"EZBR\": unknown archive format (it starts with \"EZBR"));
}

std::vector<EszipCase> makeCases() {
  std::vector<EszipCase> rows;
  addVersions(rows);
  addBadDigests(rows);
  addRedirects(rows);
  addRepeatsAndKinds(rows);
  addContents(rows);
  addSlots(rows);
  addNpm(rows);
  addTruncations(rows);
  addVersionRule(rows);
  addDropped(rows);
  addNames(rows);
  addFormats(rows);
  return rows;
}

}  // namespace

const std::vector<EszipCase>& eszipCases() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls cost nothing.
  static const std::vector<EszipCase> cases = makeCases();
  return cases;
}

}  // namespace testsupport
