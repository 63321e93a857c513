#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zolvi::model {

// One deployed function as the list endpoint returns it.
struct Function {
  std::string ID;
  std::string Slug;
  std::string Name;
  std::string Status;
  std::int32_t Version = 0;
  std::int64_t CreatedAt = 0;
  std::int64_t UpdatedAt = 0;
  bool VerifyJWT = false;
  bool ImportMap = false;
  std::string EntrypointPath;
  std::string ImportMapPath;
  std::string EzbrSha256;
};

// Appends `function` as one compact JSON object with every field under its
// key, in the order above: {"id":"...","slug":"...",...,"ezbr_sha256":"..."}.
void appendJson(std::string& json, const Function& function);

// Reads a JSON array of functions and hands each record to `visit` as soon as
// it is complete, without keeping them; returns how many there were. Members
// match fields by key, exactly or else ignoring letter case, and a later
// member for the same field wins; unknown members are skipped; null leaves a
// field empty and null in place of the array is an empty list. A member of
// the wrong kind, a syntax error, trailing text or more than
// platform::json::kMaxListEntries functions fail the whole decode, possibly
// after some records were visited. Each record starts out as `blank`, so a
// caller can tell what a missing member means.
using FunctionVisitor = std::function<void(const Function&)>;
platform::Result<std::size_t> forEachFunction(std::string_view text, const FunctionVisitor& visit,
                                              const Function& blank = {});

}  // namespace zolvi::model
