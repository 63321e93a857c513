/*
 * Turns the parts of a multipart upload into a DeployRequest, or into an error for the client. An
 * empty file name marks a part as a field and any other as an uploaded file, and both findField
 * and the loop over the files rely on that split. Slug and metadata are checked before file
 * contents are moved; the entry point comes last because it is looked up in the finished list of
 * files.
 */
#include "instance/api/deploy_form.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace zolvi::instance {
namespace {

using Json = nlohmann::json;

// The result points into `parts`, so the vector must not be resized while it is in use. When a
// field is repeated, the first one wins.
const FormPart* findField(const std::vector<FormPart>& parts, std::string_view name) {
  const auto found = std::find_if(parts.begin(), parts.end(), [&](const FormPart& part) {
    return part.filename.empty() && unquoteEscapes(part.name) == name;
  });
  return found == parts.end() ? nullptr : &*found;
}

// A missing member or null keeps the default; any other kind but the wanted
// one is an error.
template <typename T>
platform::Result<void> readMember(const Json& object, const char* key, Json::value_t kind,
                                  const char* kindName, T& out) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return {};
  // The kind is checked before get<T>, which throws on a value it cannot convert.
  if (member->type() != kind) {
    return platform::fail(std::string("metadata member \"") + key + "\" must be " + kindName);
  }
  out = member->get<T>();
  return {};
}

platform::Result<void> applyMetadata(std::string_view text, DeployRequest& deploy) {
  const Json metadata = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (metadata.is_discarded()) return platform::fail("metadata is not valid JSON");
  if (!metadata.is_object()) return platform::fail("metadata must be a JSON object");
  if (auto read = readMember(metadata, "entrypoint_path", Json::value_t::string, "a string",
                             deploy.entrypointPath);
      !read) {
    return read;
  }
  if (auto read = readMember(metadata, "name", Json::value_t::string, "a string", deploy.name);
      !read) {
    return read;
  }
  if (auto read = readMember(metadata, "verify_jwt", Json::value_t::boolean, "true or false",
                             deploy.verifyJwt);
      !read) {
    return read;
  }
  // readMember lets a missing or null member pass, so this test is what makes the entry point
  // compulsory.
  if (deploy.entrypointPath.empty()) {
    return platform::fail("metadata member \"entrypoint_path\" is missing or empty");
  }
  return {};
}

}  // namespace

std::string unquoteEscapes(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For example, a\"b becomes a"b, and two backslashes become one. A lone backslash at the very
    // end has nothing to escape and is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    plain.push_back(text[i]);
  }
  return plain;
}

platform::Result<DeployRequest> readDeployForm(const std::optional<std::string>& querySlug,
                                               std::vector<FormPart> parts) {
  if (!querySlug || querySlug->empty()) {
    return platform::fail("missing query parameter \"slug\"");
  }
  const FormPart* slug = findField(parts, "slug");
  if (!slug) return platform::fail("missing form field \"slug\"");
  if (slug->content != *querySlug) {
    return platform::fail("the form's slug \"" + slug->content +
                          "\" does not match the slug in the query \"" + *querySlug + "\"");
  }
  const FormPart* metadata = findField(parts, "metadata");
  if (!metadata) return platform::fail("missing form field \"metadata\"");

  DeployRequest deploy;
  deploy.slug = slug->content;
  if (auto applied = applyMetadata(metadata->content, deploy); !applied) {
    return std::unexpected(applied.error());
  }
  if (deploy.name.empty()) deploy.name = deploy.slug;
  for (auto& part : parts) {
    if (!part.filename.empty()) {
      deploy.files.push_back(UploadedFile{unquoteEscapes(part.filename), std::move(part.content)});
    }
  }
  // File names were unescaped above, and the match is exact: "./index.ts" in the metadata does not
  // find a file uploaded as "index.ts".
  const bool hasEntrypoint =
      std::any_of(deploy.files.begin(), deploy.files.end(),
                  [&](const UploadedFile& file) { return file.name == deploy.entrypointPath; });
  if (!hasEntrypoint) {
    return platform::fail("the entry point \"" + deploy.entrypointPath +
                          "\" is not among the uploaded files");
  }
  return deploy;
}

}  // namespace zolvi::instance
