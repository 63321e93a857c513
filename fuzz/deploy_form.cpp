// A deploy upload to the local instance: any multipart body under a given
// boundary, read by httplib's form parser into parts the way the instance's
// server collects them, then checked and turned into a deploy. The first line
// of the input is the boundary, the second the slug of the query, the rest
// the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/api/deploy_form.hpp"
#include "instance/http/buffered_server.hpp"
#include "platform/text/hex.hpp"

namespace {

using zolvi::instance::FormPart;

struct ReadForm {
  bool handled = false;   // the handler ran
  bool complete = false;  // the parser accepted the whole body
  std::optional<std::string> slug;
  std::vector<FormPart> parts;
};

// One server for every input: its routing stays the same, and each request
// is handled before answer() returns.
class FormReader {
 public:
  FormReader() {
    server_.Post(R"([\s\S]*)", [this](const httplib::Request& request, httplib::Response&,
                                      const httplib::ContentReader& reader) {
      form_.handled = true;
      if (request.has_param("slug")) form_.slug = request.get_param_value("slug");
      if (!request.is_multipart_form_data()) return;
      form_.complete = reader(
          [this](const httplib::MultipartFormData& part) {
            form_.parts.push_back(FormPart{part.name, part.filename, {}});
            return true;
          },
          [this](const char* data, std::size_t length) {
            if (!form_.parts.empty()) form_.parts.back().content.append(data, length);
            return true;
          });
    });
  }

  ReadForm read(std::string request) {
    form_ = {};
    answer_ = server_.answer(std::move(request));
    return std::move(form_);
  }

  const std::string& answer() const { return answer_; }

 private:
  zolvi::instance::BufferedServer server_;
  ReadForm form_;
  std::string answer_;
};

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

std::string deployRequest(std::string_view boundary, std::string_view slug, std::string_view body) {
  std::string request = "POST /api/edge-api/v1/projects/default/functions/deploy?slug=";
  request += percentEncoded(slug);
  request += " HTTP/1.1\r\nHost: localhost\r\nContent-Type: multipart/form-data; boundary=";
  request += boundary;
  request += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  return request;
}

// What a successful read promises about the deploy it gives.
void checkDeploy(const ReadForm& form, const zolvi::instance::DeployRequest& deploy) {
  if (!form.slug || deploy.slug != *form.slug || deploy.slug.empty()) __builtin_trap();
  if (deploy.name.empty() || deploy.entrypointPath.empty()) __builtin_trap();
  std::vector<std::string> names;
  for (const auto& part : form.parts) {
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
  static FormReader reader;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view boundary = takeLine(rest);
  const std::string_view slug = takeLine(rest);

  const ReadForm form = reader.read(deployRequest(boundary, slug, rest));
  if (!reader.answer().starts_with("HTTP/1.1 ")) __builtin_trap();
  for (const auto& part : form.parts) {
    // Unescaping only ever drops backslashes.
    if (zolvi::instance::unquoteEscapes(part.name).size() > part.name.size()) __builtin_trap();
  }
  if (!form.handled || !form.complete) return 0;

  const auto deploy = zolvi::instance::readDeployForm(form.slug, form.parts);
  if (!deploy) {
    if (deploy.error().message.empty()) __builtin_trap();
    return 0;
  }
  checkDeploy(form, *deploy);
  return 0;
}
