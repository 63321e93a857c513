#include "model/function_slugs.hpp"

#include <array>

#include "platform/json/record_list.hpp"

namespace zolvi::model {
namespace {

// A one-field record: the slug is all the list is read for.
struct SlugRecord {
  std::string slug;
};

constexpr std::array<platform::json::StringField<SlugRecord>, 1> kFields{
    {{"slug", &SlugRecord::slug}}};

}  // namespace

platform::Result<std::vector<std::string>> decodeFunctionSlugs(std::string_view text) {
  auto records = platform::json::readStringRecords<SlugRecord>(
      text, kFields, {.list = "a list of functions", .element = "a function"});
  if (!records) return std::unexpected(records.error());
  std::vector<std::string> slugs;
  slugs.reserve(records->size());
  for (auto& record : *records) slugs.push_back(std::move(record.slug));
  return slugs;
}

}  // namespace zolvi::model
