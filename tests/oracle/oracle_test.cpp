// The native bundle reader against the extraction script that the tool used
// to run: both get the same archives (the crafted table, a few written by the
// instance's writer, and those that the parser package's own build() writes)
// and must give the same files, or both fail, except where a row states how
// the reader deliberately differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "eszip/extract.hpp"
#include "eszip/writer.hpp"
#include "support/deno.hpp"
#include "support/eszip_cases.hpp"
#include "support/temp_dir.hpp"
#include "support/url_path_cases.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::EszipCase;
using testsupport::ExtractedFiles;
using testsupport::ScriptDifference;

constexpr std::size_t kMaxDecodedSize = std::size_t{256} << 20;
constexpr char kVersionSpecifier[] = "---SUPABASE-ESZIP-VERSION-ESZIP---";

// What one side gives for an archive: its files, or why it gave none.
struct Answer {
  std::optional<ExtractedFiles> files;
  std::string failure;
};

Answer readerAnswer(const std::string& archive) {
  auto read = eszip::extractSourceFiles(archive, kMaxDecodedSize);
  if (!read) return Answer{std::nullopt, read.error().message};
  ExtractedFiles files;
  for (const auto& file : read->files) files.emplace_back(file.name, std::string(file.content));
  return Answer{std::move(files), ""};
}

// The last line of `text` that is not blank.
std::string lastLine(const std::string& text) {
  const auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const auto start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// The script's answer from its run. A run that ends neither with status 0
// and a list nor with status 1 and its "Fatal error:" line is a fault of the
// test's machinery, not an answer, and fails the test at once.
Answer scriptAnswerFrom(const testsupport::RunResult& run) {
  if (run.exitCode == 1 && run.out.empty() && run.err.find("Fatal error:") != std::string::npos) {
    return Answer{std::nullopt, lastLine(run.err)};
  }
  if (run.exitCode == 0) {
    const auto list = nlohmann::json::parse(run.out, nullptr, false);
    if (list.is_array()) {
      ExtractedFiles files;
      for (const auto& file : list) {
        files.emplace_back(file.at("name").get<std::string>(),
                           file.at("content").get<std::string>());
      }
      return Answer{std::move(files), ""};
    }
  }
  ADD_FAILURE() << "the extraction script did not run: status " << run.exitCode
                << "\nstdout: " << run.out.substr(0, 2000) << "\nstderr: " << run.err;
  return Answer{std::nullopt, "no answer"};
}

// The script's answers, one Deno run per archive (each the run the tool
// made, about a tenth of a second), a few at a time.
std::vector<Answer> scriptAnswers(const std::vector<std::string>& archives) {
  std::vector<testsupport::RunResult> runs(archives.size());
  std::atomic<std::size_t> next{0};
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 6);
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < workers; ++i) {
    pool.emplace_back([&] {
      for (std::size_t at = next++; at < archives.size(); at = next++) {
        runs[at] = testsupport::runExtractionScript(archives[at]);
      }
    });
  }
  for (auto& worker : pool) worker.join();
  std::vector<Answer> answers;
  answers.reserve(runs.size());
  for (const auto& run : runs) answers.push_back(scriptAnswerFrom(run));
  return answers;
}

// A file list for a failure message: names and sizes, each file's first bytes.
std::string describe(const Answer& answer) {
  if (!answer.files) return "fails: " + answer.failure;
  std::string text = std::to_string(answer.files->size()) + " files";
  for (const auto& [name, content] : *answer.files) {
    text += "\n  " + ::testing::PrintToString(name) + ", " + std::to_string(content.size()) +
            " bytes: " + ::testing::PrintToString(content.substr(0, 60));
  }
  return text;
}

// `answer` gives `files`, or fails when there are none.
void expectAnswer(const Answer& answer, const std::optional<ExtractedFiles>& files,
                  const std::string& who) {
  if (!files) {
    EXPECT_FALSE(answer.files.has_value()) << who << " should fail, but " << describe(answer);
  } else if (!answer.files) {
    ADD_FAILURE() << who << " " << describe(answer);
  } else {
    EXPECT_EQ(*answer.files, *files) << who << " gives " << describe(answer);
  }
}

// The same answer from both sides: the same files in the same order, or both fail.
void expectAgreement(const Answer& reader, const Answer& script) {
  EXPECT_EQ(reader.files, script.files)
      << "reader " << describe(reader) << "\nscript " << describe(script);
}

// One archive with what the oracle checks on it.
struct OracleCase {
  std::string name;
  std::string archive;
  ScriptDifference difference = ScriptDifference::kNone;
  // The reader's files, or nothing when it must fail; where no difference
  // is stated, the script's answer as well.
  std::optional<ExtractedFiles> readerFiles{};
  // Where the answers differ: the script's files, or nothing when it fails.
  std::optional<ExtractedFiles> scriptFiles{};
};

std::vector<std::string> archivesOf(const std::vector<OracleCase>& cases) {
  std::vector<std::string> archives;
  archives.reserve(cases.size());
  for (const auto& row : cases) archives.push_back(row.archive);
  return archives;
}

// Runs every case through both sides: the same answer where no difference
// is stated, else each side's own; or, with `eachItsOwn`, each side's own
// answer on every case.
void checkAll(const std::vector<OracleCase>& cases, bool eachItsOwn = false) {
  const auto script = scriptAnswers(archivesOf(cases));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& row = cases[i];
    SCOPED_TRACE(row.name);
    const Answer reader = readerAnswer(row.archive);
    if (row.difference == ScriptDifference::kNone && !eachItsOwn) {
      expectAgreement(reader, script[i]);
      expectAnswer(script[i], row.readerFiles, "the script");
    } else {
      expectAnswer(reader, row.readerFiles, "the reader");
      expectAnswer(script[i], row.scriptFiles, "the script");
    }
  }
}

// Runs every case through both sides and checks only that they agree.
void checkAgreement(const std::vector<OracleCase>& cases) {
  const auto script = scriptAnswers(archivesOf(cases));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    expectAgreement(readerAnswer(cases[i].archive), script[i]);
  }
}

std::uint32_t readU32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  }
  return value;
}

void appendU32(std::string& out, std::size_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// `archive`, an ESZIP2.3 archive without checksums as build() writes it, with
// a version module of source `version` put first in its header and its
// source last in the sources section. The rest is copied unchanged.
std::string withVersionModule(const std::string& archive, const std::string& version) {
  const std::string_view bytes = archive;
  EXPECT_EQ(bytes.substr(0, 8), "ESZIP2.3");
  std::size_t at = 8;
  const std::uint32_t optionsLength = readU32(bytes, at);
  // Only the digest size matters here: every digest below must be empty.
  for (std::size_t pair = at + 4; pair + 1 < at + 4 + optionsLength; pair += 2) {
    if (bytes.at(pair) == 1) {
      EXPECT_EQ(bytes.at(pair + 1), 0) << "build() wrote digests";
    }
  }
  at += 4 + optionsLength;
  const std::size_t headerAt = at;
  const std::uint32_t headerLength = readU32(bytes, headerAt);
  const std::size_t npmAt = headerAt + 4 + headerLength;
  const std::size_t sourcesAt = npmAt + 4 + readU32(bytes, npmAt);
  const std::uint32_t sourcesLength = readU32(bytes, sourcesAt);
  const std::size_t mapsAt = sourcesAt + 4 + sourcesLength;

  std::string entry;
  appendU32(entry, std::string_view(kVersionSpecifier).size());
  entry += kVersionSpecifier;
  entry.push_back('\0');  // a module
  appendU32(entry, sourcesLength);
  appendU32(entry, version.size());
  appendU32(entry, 0);  // an empty source map
  appendU32(entry, 0);
  entry.push_back('\0');  // JavaScript

  std::string out(bytes.substr(0, headerAt));
  appendU32(out, headerLength + entry.size());
  out += entry;
  out += bytes.substr(headerAt + 4, sourcesAt - headerAt - 4);  // entries, npm section
  appendU32(out, sourcesLength + version.size());
  out += bytes.substr(sourcesAt + 4, sourcesLength);
  out += version;
  out += bytes.substr(mapsAt);
  return out;
}

// The archives of a run of build_archives.ts: a u32 length and the bytes, each.
std::vector<std::string> framedArchives(const std::string& out) {
  std::vector<std::string> archives;
  for (std::size_t at = 0; at < out.size();) {
    const std::uint32_t length = readU32(out, at);
    EXPECT_LE(at + 4 + length, out.size()) << "the last archive is cut short";
    archives.push_back(out.substr(at + 4, length));
    at += 4 + length;
  }
  return archives;
}

class EszipOracle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(testsupport::denoProblem(), ""); }
};

TEST_F(EszipOracle, AgreesWithTheScriptOnEveryCraftedCase) {
  std::vector<OracleCase> cases;
  for (const EszipCase& row : testsupport::eszipCases()) {
    cases.push_back({row.name, row.archive, row.difference, row.files, row.scriptFiles});
  }
  ASSERT_FALSE(cases.empty());
  checkAll(cases);
}

std::string archiveOf(const std::vector<eszip::Module>& modules) {
  auto archive = eszip::writeArchive(modules);
  EXPECT_TRUE(archive.has_value());
  return archive.value_or("");
}

// Archives of the instance's writer (what the bundle endpoint serves) and
// damaged input of every kind: the names each version gives, and failures.
TEST_F(EszipOracle, AgreesWithTheScriptOnWrittenAndDamagedArchives) {
  const std::string good =
      archiveOf({{kVersionSpecifier, "2.0"}, {"file:///index.ts", "export default 1;\n"}});
  std::mt19937 generator(7);  // NOLINT(cert-msc51-cpp): the same bytes on every run
  std::string garbage(4096, '\0');
  for (auto& byte : garbage) byte = static_cast<char>(generator());
  const std::vector<OracleCase> cases = {
      {"version 2: paths and file URLs",
       archiveOf({{kVersionSpecifier, "2.0"},
                  {"/src/index.ts", "a"},
                  {"file:///src/util.ts", "b"},
                  {"src/index.ts", "c"},
                  {"file:///a b.ts", "d"}}),
       ScriptDifference::kNone,
       ExtractedFiles{
           {"/src/index.ts", "a"}, {"/src/util.ts", "b"}, {"/index.ts", "c"}, {"/a%20b.ts", "d"}}},
      {"version 1: a path is no URL",
       archiveOf({{kVersionSpecifier, "1"}, {"/src/index.ts", "a"}, {"file:///src/util.ts", "b"}}),
       ScriptDifference::kNone, ExtractedFiles{{"index.ts", "a"}, {"/src/util.ts", "b"}}},
      {"a version that is no number counts as 0",
       archiveOf({{kVersionSpecifier, "v2"}, {"/src/index.ts", "a"}}), ScriptDifference::kNone,
       ExtractedFiles{{"index.ts", "a"}}},
      {"parseInt: blanks, then digits up to the first other character",
       archiveOf({{kVersionSpecifier, "  3rd"}, {"/src/index.ts", "a"}}), ScriptDifference::kNone,
       ExtractedFiles{{"/src/index.ts", "a"}}},
      {"six prefixes dropped, others kept; one name twice stands twice",
       archiveOf({{"npm:left-pad", "n"},
                  {kVersionSpecifier, "2.0"},
                  {"static:a.txt", "s"},
                  {"vfs:b", "v"},
                  {"https://deno.land/x.ts", "h"},
                  {"jsr:@std/path", "j"},
                  {"---internal", "i"},
                  {"http://example.com/lib/x.ts", "x"},
                  {"file:///lib/x.ts", "y"},
                  {"/lib/x.ts", "z"}}),
       ScriptDifference::kNone,
       // "file://" in front of an http URL gives no URL: the last piece names it.
       ExtractedFiles{{"x.ts", "x"}, {"/lib/x.ts", "y"}, {"/lib/x.ts", "z"}}},
      {"every module dropped",
       archiveOf({{kVersionSpecifier, "2.0"}, {"npm:a", "a"}, {"https://x/y.ts", "y"}}),
       ScriptDifference::kNone, ExtractedFiles{}},
      {"empty input", "", ScriptDifference::kNone, std::nullopt},
      {"random bytes", garbage, ScriptDifference::kNone, std::nullopt},
      {"the right magic, then random bytes", "ESZIP2.3" + garbage, ScriptDifference::kNone,
       std::nullopt},
      {"cut inside the header", good.substr(0, 30), ScriptDifference::kNone, std::nullopt},
      {"cut inside the sources", good.substr(0, good.size() - 8), ScriptDifference::kNone,
       std::nullopt},
      {"no version module", archiveOf({{"file:///index.ts", "a"}}),
       ScriptDifference::kMissingVersionModule, ExtractedFiles{{"/index.ts", "a"}}, std::nullopt},
  };
  checkAll(cases);
}

// Names of every shape, one module an archive, at version 2 (a relative
// first segment is the host) and at version 0 (the specifier is parsed as it
// stands): only the agreement of the two sides is checked, each name being
// whatever the script makes of it.
TEST_F(EszipOracle, NamesFilesAsTheScriptDoes) {
  // clang-format off
  const std::vector<std::string> relative = {
      "hello/index.ts", "index.ts", "/abs/x.ts", "my func/x.ts", "ünï/x.ts", "hello/a b.ts",
      "hello/q?x#y.ts", "hello/../up.ts", "hello\\win.ts", "C:/x.ts", "c|/x.ts",
      "hello/100%.ts", "hello/%41%zz.ts", "hello/ü€😀.ts", "a/./b/../c.ts", "%2e%2E/x.ts",
      "hello/%2e%2E/x.ts", "\t hello/x.ts ", "", "///", "/", "..",
      // hosts: IPv4 and IPv6 forms, percent-escapes, IDNA, ports, credentials
      "1.2.3.4/x.ts", "0x7f.1/x.ts", "1.2.3.256/x.ts", "[::1]/x.ts", "[1:2::3:4]/x.ts",
      "[::1.2.3.4]/x.ts", "[1::2::3]/x.ts", "%41.com/x.ts", "xn--nxasmq6b/x.ts", "ab--cd/x.ts",
      "-abc/x.ts", "ß.de/x.ts", "LOCALHOST/x.ts", "a..b/x.ts", "a<b/x.ts",
      "host:8080/x.ts", "host:99999/x.ts", "user:pw@host/x.ts"};
  const std::vector<std::string> absolute = {
      "file:///a/b.ts", "file://host/a.ts", "file:x.ts", "file:///C:/x.ts", "file:///c|/x.ts",
      "file:///%41%zz%20.ts", "http://1.2.3.4/x.ts", "HTTP://EXAMPLE.com/a/../b",
      "http://h:99999/p", "http://user:pw@h/p?q#f", "http://[::ffff:1.2.3.4]/x", "http://xn--/x",
      "http://ünï.com/x.ts", "ws://h:80/p", "foo://h/p", "data:text/plain,x", "mailto:x@y",
      "javascript:alert(1)", "blob:http://h/uuid", "/no/scheme.ts", "relative/no/scheme.ts"};
  // clang-format on
  std::vector<OracleCase> cases;
  std::size_t index = 0;
  const auto add = [&](const std::string& specifier, const char* version) {
    const std::string content = "module " + std::to_string(index++);
    cases.push_back({std::string("version ") + version + ": " + ::testing::PrintToString(specifier),
                     archiveOf({{kVersionSpecifier, version}, {specifier, content}})});
  };
  for (const auto& specifier : relative) add(specifier, "2");
  for (const auto& specifier : absolute) add(specifier, "0");
  checkAgreement(cases);
}

// The last non-empty "/"-separated piece of `specifier`: a name when the
// specifier is no URL.
std::string lastPiece(std::string_view specifier) {
  const auto end = specifier.find_last_not_of('/');
  const auto start = specifier.rfind('/', end);
  return std::string(specifier.substr(start + 1, end - start));
}

// Hosts that the URL standard accepts and libidn2 refuses (emoji, symbols,
// labels over 63 bytes; the URL parser's table gives each its reason): the
// script names the file by the URL's path, the reader, finding no URL, by
// the last piece, as the script does for any text that does not parse.
TEST_F(EszipOracle, NamesByTheLastPieceWhereLibidn2RefusesAHost) {
  std::vector<OracleCase> cases;
  for (const auto& row : testsupport::urlPathCases()) {
    if (row.libidn2Differs.empty() || !row.input.starts_with("file://")) continue;
    const std::string specifier(row.input);
    const std::string content = "module " + std::to_string(cases.size());
    cases.push_back({::testing::PrintToString(specifier) + ": " + std::string(row.libidn2Differs),
                     archiveOf({{kVersionSpecifier, "0"}, {specifier, content}}),
                     ScriptDifference::kNone, ExtractedFiles{{lastPiece(specifier), content}},
                     ExtractedFiles{{std::string(row.pathname.value_or("")), content}}});
  }
  // At version 2 "file://" goes in front of a relative specifier.
  cases.push_back({"version 2: an emoji as the first segment",
                   archiveOf({{kVersionSpecifier, "2"}, {"😀/x.ts", "e"}}), ScriptDifference::kNone,
                   ExtractedFiles{{"x.ts", "e"}}, ExtractedFiles{{"/x.ts", "e"}}});
  ASSERT_GT(cases.size(), 1U);
  checkAll(cases, /*eachItsOwn=*/true);
}

// The example functions and a few roots of every shape, written by build()
// (ESZIP2.3, no checksums, no version module, TypeScript already turned into
// JavaScript). On its own output the script fails for want of the version
// module while the reader reads version 0; with a version module "2" added,
// the two agree, and the reader gives the same files as without it.
TEST_F(EszipOracle, AgreesWithTheScriptOnArchivesThatThePackageBuilds) {
  struct Roots {
    std::string name;
    std::vector<fs::path> roots;
    // The end of each file's name, in any order.
    std::vector<std::string> nameEnds;
    ScriptDifference rewrapped = ScriptDifference::kNone;
  };
  std::vector<Roots> all;
  const fs::path examples = fs::path(ZOLVI_SOURCE_DIR) / "examples/supabase/functions";
  for (const auto& entry : fs::directory_iterator(examples)) {
    const auto slug = entry.path().filename().string();
    if (slug.starts_with("_") || !fs::exists(entry.path() / "index.ts")) continue;
    all.push_back({"example " + slug, {entry.path() / "index.ts"}, {"/" + slug + "/index.ts"}});
  }
  ASSERT_FALSE(all.empty());
  all.back().nameEnds.emplace_back("/_shared/cors.ts");  // hello-world imports it

  const testsupport::TempDir folder;
  folder.write("json/main.ts",
               "import data from \"./data.json\" with { type: \"json\" };\nconsole.log(data);\n");
  folder.write("json/data.json", "{\"greeting\": \"grüß dich\"}\n");
  all.push_back(
      {"a JSON import", {folder.path() / "json/main.ts"}, {"/json/main.ts", "/json/data.json"}});
  folder.write("names/main.ts",
               "import { a } from \"./ünï/ẞtraße.ts\";\nimport { b } from \"./my dir/a b.ts\";\n"
               "import { c } from \"./a/b/c/d.ts\";\nconsole.log(a, b, c);\n");
  folder.write("names/ünï/ẞtraße.ts", "export const a = \"ß\";\n");
  folder.write("names/my dir/a b.ts", "export const b = \"b\";\n");
  folder.write("names/a/b/c/d.ts", "export const c = \"c\";\n");
  folder.write("names/100%.ts", "export const p = 1;\n");
  all.push_back({"non-ASCII names, blanks, nested folders and a %",
                 {folder.path() / "names/main.ts", folder.path() / "names/100%.ts"},
                 {"/names/main.ts", "/names/%C3%BCn%C3%AF/%E1%BA%9Etra%C3%9Fe.ts",
                  "/names/my%20dir/a%20b.ts", "/names/a/b/c/d.ts", "/names/100%25.ts"}});
  // A Wasm module whose custom section holds a byte that is not UTF-8.
  folder.write("wasm/main.ts", "import * as m from \"./m.wasm\";\nconsole.log(m);\n");
  folder.write("wasm/m.wasm", std::string("\0asm\x01\0\0\0\0\x03\x01x\xff", 13));
  all.push_back({"a binary Wasm module",
                 {folder.path() / "wasm/main.ts"},
                 {"/wasm/main.ts", "/wasm/m.wasm"},
                 ScriptDifference::kBinaryModule});

  testsupport::DenoScriptRun build;
  build.script = ZOLVI_ORACLE_DIR "/build_archives.ts";
  build.flags = {"--allow-read", "--allow-env"};
  for (const auto& roots : all) {
    std::string argument;
    for (const auto& root : roots.roots) {
      argument += (argument.empty() ? "" : "\n") + root.string();
    }
    build.args.push_back(argument);
  }
  const auto built = testsupport::runDenoScript(build);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  const auto archives = framedArchives(built.out);
  ASSERT_EQ(archives.size(), all.size());

  std::vector<OracleCase> cases;
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    const Answer raw = readerAnswer(archives[i]);
    ASSERT_TRUE(raw.files) << raw.failure;
    ASSERT_EQ(raw.files->size(), all[i].nameEnds.size()) << describe(raw);
    for (const auto& end : all[i].nameEnds) {
      EXPECT_TRUE(std::any_of(raw.files->begin(), raw.files->end(),
                              [&](const auto& file) { return file.first.ends_with(end); }))
          << "no file named ..." << end << " in " << describe(raw);
    }
    cases.push_back({all[i].name + ", as built", archives[i],
                     ScriptDifference::kMissingVersionModule, raw.files, std::nullopt});
    OracleCase rewrapped{all[i].name + ", with a version module",
                         withVersionModule(archives[i], "2"), all[i].rewrapped, raw.files};
    if (rewrapped.difference == ScriptDifference::kBinaryModule) {
      ExtractedFiles text;
      std::copy_if(raw.files->begin(), raw.files->end(), std::back_inserter(text),
                   [](const auto& file) { return !file.first.ends_with(".wasm"); });
      rewrapped.scriptFiles = text;
    }
    cases.push_back(std::move(rewrapped));
  }
  checkAll(cases);
}

}  // namespace
