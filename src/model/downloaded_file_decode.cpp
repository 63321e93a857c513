/*
 * Decodes a JSON list into DownloadedFile records through a table that ties keys to members.
 * SpecifierPath has no entry there, so the table never fills it.
 */
#include <array>

#include "model/downloaded_file.hpp"
#include "platform/json/record_list.hpp"

namespace zolvi::model {
namespace {

constexpr std::array<platform::json::StringField<DownloadedFile>, 2> kFields{
    {{"name", &DownloadedFile::Name}, {"content", &DownloadedFile::Content}}};

}  // namespace

platform::Result<std::vector<DownloadedFile>> decodeDownloadedFiles(std::string_view json) {
  return platform::json::readStringRecords<DownloadedFile>(
      json, kFields, {.list = "a list of downloaded files", .element = "a downloaded file"});
}

}  // namespace zolvi::model
