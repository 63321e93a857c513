/*
 * Decodes a JSON list of functions by handing the shared record reader two tables that pair member
 * keys with entry fields.
 */
#include "model/function_slugs.hpp"

#include <array>

#include "platform/json/record_list.hpp"

namespace zolvi::model {
namespace {

// The count is part of the type: a further row needs a larger number here.
constexpr std::array<platform::json::StringField<FunctionEntry>, 3> kTexts{
    {{"slug", &FunctionEntry::slug},
     {"name", &FunctionEntry::name},
     {"entrypoint_path", &FunctionEntry::entrypointPath}}};
constexpr std::array<platform::json::BoolField<FunctionEntry>, 1> kFlags{
    {{"verify_jwt", &FunctionEntry::verifyJwt}}};

}  // namespace

platform::Result<std::vector<FunctionEntry>> decodeFunctionEntries(std::string_view text) {
  return platform::json::readRecords<FunctionEntry>(
      text, kTexts, kFlags, {.list = "a list of functions", .element = "a function"});
}

}  // namespace zolvi::model
