// A deploy upload to the local instance: any multipart body under a given
// boundary, read by the instance's form reader from a request buffer as the
// listener keeps it, then checked and turned into a deploy. The first line of
// the input is the boundary, the second the slug of the query, the rest the
// body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/api/deploy_form.hpp"
#include "instance/api/multipart_form.hpp"
#include "instance/http/request_buffer.hpp"
#include "instance/http/request_target.hpp"
#include "platform/text/hex.hpp"

namespace {

using zolvi::instance::FormPart;

// The next line of `rest` without its line break (and a CR before it).
std::string_view takeLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Every byte escaped, so that any slug arrives as it is.
std::string percentEncoded(std::string_view text) {
  std::string encoded;
  for (const char c : text)
    platform::text::appendPercentEscape(encoded, static_cast<unsigned char>(c));
  return encoded;
}

// What a successful read promises about the deploy it gives.
void checkDeploy(const std::optional<std::string>& slug, const std::vector<FormPart>& parts,
                 const zolvi::instance::DeployRequest& deploy) {
  if (!slug || deploy.slug != *slug || deploy.slug.empty()) __builtin_trap();
  if (deploy.name.empty() || deploy.entrypointPath.empty()) __builtin_trap();
  std::vector<std::string> names;
  for (const auto& part : parts) {
    if (!part.filename.empty()) names.push_back(zolvi::instance::unquoteEscapes(part.filename));
  }
  if (names.size() != deploy.files.size()) __builtin_trap();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (deploy.files[i].name != names[i]) __builtin_trap();
  }
  if (std::find(names.begin(), names.end(), deploy.entrypointPath) == names.end()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view boundary = takeLine(rest);
  const std::string_view slugLine = takeLine(rest);

  // The slug travels in the query as the tool sends it.
  const auto slug =
      zolvi::instance::queryValue("/functions/deploy?slug=" + percentEncoded(slugLine), "slug");
  if (!slug || *slug != slugLine) __builtin_trap();

  zolvi::instance::RequestBuffer body;
  body.expect(rest.size());
  if (!body.append(rest)) return 0;
  auto parts = zolvi::instance::readMultipartForm(
      "multipart/form-data; boundary=" + std::string(boundary), body);
  if (!parts) {
    if (parts.error().message.empty()) __builtin_trap();
    return 0;
  }
  std::size_t content = 0;
  for (const auto& part : *parts) {
    // Unescaping only ever drops backslashes.
    if (zolvi::instance::unquoteEscapes(part.name).size() > part.name.size()) __builtin_trap();
    content += part.content.size();
  }
  // Contents are pieces of the body, never more.
  if (content > rest.size()) __builtin_trap();

  const auto copies = *parts;
  const auto deploy = zolvi::instance::readDeployForm(slug, std::move(*parts));
  if (!deploy) {
    if (deploy.error().message.empty()) __builtin_trap();
    return 0;
  }
  checkDeploy(slug, copies, *deploy);
  return 0;
}
