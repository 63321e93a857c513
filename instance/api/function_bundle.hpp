#pragma once

// The bundle of a deployed function: its uploaded files as one module archive
// that the download command turns back into the same files.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instance/http/exchange.hpp"
#include "instance/store/store.hpp"
#include "platform/error.hpp"

namespace zolvi::instance {

// Marks the archive as version 2, whose module names are file URLs.
inline constexpr char kVersionSpecifier[] = "---SUPABASE-ESZIP-VERSION-ESZIP---";
inline constexpr char kBundleVersion[] = "2.0";

// The module specifier of an uploaded file: its name resolved against the
// function's root as an absolute file URL, so "index.ts" is
// "file:///index.ts", "lib/util.ts" is "file:///lib/util.ts" and the shared
// "../_shared/greet.ts" is "file:///../_shared/greet.ts". A ".." that leads
// out of the function's folder stays in the path as written: a URL parser
// drops it (the shared file is read back as "/_shared/greet.ts", as before),
// while a copy sees from the specifier's own path that the file is shared
// code, and a function's own "_shared/greet.ts" keeps a module of its own.
// Bytes that a URL parser would drop or read as separators, query
// or fragment (controls, blanks, "#", "?", "\") and bytes beyond ASCII are
// percent-encoded, which is how URLs show them anyway.
std::string moduleSpecifier(std::string_view fileName);

// The version module, then one module per file in upload order. Files whose
// names resolve to the same specifier keep the first one's place and the last
// one's content, as a later upload replaces an earlier one.
platform::Result<std::string> buildFunctionBundle(const std::vector<UploadedFile>& files);

// The same bundle as a body read in pieces: the archive's head needs only the
// files' names and lengths, and their contents are read from `files` as the
// client takes them.
platform::Result<std::unique_ptr<BodySource>> streamFunctionBundle(
    std::unique_ptr<StoredFiles> files);

}  // namespace zolvi::instance
