#include "client/deploy.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/random.hpp"
#include "platform/text/hex.hpp"

namespace zolvi::client {
namespace {

constexpr std::size_t kBoundaryBytes = 30;
constexpr std::string_view kFileContentType = "application/octet-stream";

platform::Result<std::string> randomBoundary() {
  std::array<std::uint8_t, kBoundaryBytes> bytes{};
  if (auto drawn = platform::fillRandom(bytes); !drawn) {
    return std::unexpected(
        platform::withKind(platform::ErrorKind::kBuild,
                           platform::wrapError("failed to generate boundary", drawn.error())));
  }
  return platform::text::toHex(bytes);
}

// Quoted field and file names escape backslashes and double quotes with a
// backslash. A line break would end the header line, so CR and LF are written
// as the form encoding of browsers has them ("%0D", "%0A"): otherwise a file
// name could drop its file from the form or add headers to its part.
std::string escapeQuoted(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (const char c : name) {
    if (c == '\r' || c == '\n') {
      platform::text::appendPercentEscape(escaped, static_cast<unsigned char>(c));
      continue;
    }
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string fieldHeader(std::string_view field) {
  return "Content-Disposition: form-data; name=\"" + std::string(field) + "\"\r\n\r\n";
}

std::string fileHeader(std::string_view name) {
  const std::string escaped = escapeQuoted(name);
  return "Content-Disposition: form-data; name=\"" + escaped + "\"; filename=\"" + escaped +
         "\"\r\nContent-Type: " + std::string(kFileContentType) + "\r\n\r\n";
}

}  // namespace

DeployClient NewDeployClient(const platform::http::Transport& http, std::string apiKey,
                             std::string url) {
  return DeployClient{std::move(apiKey), std::move(url), http};
}

platform::Result<MultipartBody> buildMultipartBody(const std::string& slug,
                                                   const model::DeployMetadata& metadata,
                                                   std::vector<model::FileItem> files) {
  const std::string boundary = PLATFORM_TRY(randomBoundary());
  const std::string next = "\r\n--" + boundary + "\r\n";

  // The texts between two files form one piece and each file's content
  // another, moved in as it is: the body holds the only copy of the files.
  std::vector<platform::Bytes> pieces;
  pieces.reserve(2 * files.size() + 1);
  std::string text = "--" + boundary + "\r\n" + fieldHeader("slug") + slug + next +
                     fieldHeader("metadata") + model::toJson(metadata);
  for (model::FileItem& file : files) {
    text += next + fileHeader(file.Name);
    pieces.emplace_back(std::move(text));
    pieces.push_back(std::move(file.Content));
    text = std::string();
  }
  text += "\r\n--" + boundary + "--\r\n";
  pieces.emplace_back(std::move(text));
  return MultipartBody{std::move(pieces), "multipart/form-data; boundary=" + boundary};
}

platform::Result<platform::http::Request> DeployClient::buildRequest(MultipartBody body) const {
  auto request = platform::http::Request::create("POST", URL, std::move(body.pieces));
  if (!request)
    return std::unexpected(platform::wrapError("failed to create request", request.error()));
  request->setHeader("Content-Type", body.contentType);
  request->setHeader("apiKey", APIKey);
  return request;
}

platform::Result<Response> DeployClient::Deploy(const std::string& slug,
                                                const model::DeployMetadata& metadata,
                                                std::vector<model::FileItem> files) const {
  auto body = PLATFORM_TRY(buildMultipartBody(slug, metadata, std::move(files)));
  const auto request = PLATFORM_TRY(buildRequest(std::move(body)));
  return perform(HTTPClient, request, "request failed");
}

}  // namespace zolvi::client
