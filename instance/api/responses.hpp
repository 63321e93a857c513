#pragma once

// JSON answers of the instance.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instance/http/exchange.hpp"
#include "instance/store/store.hpp"

namespace zolvi::instance {

// Compact JSON; bytes that are not valid UTF-8 (a slug may hold any) become
// U+FFFD instead of failing the whole answer.
std::string toJsonText(const nlohmann::ordered_json& value);

ApiResponse jsonResponse(int status, const nlohmann::ordered_json& value);
// {"error": message}
ApiResponse errorResponse(int status, std::string_view message);
// {"message": message}
ApiResponse messageResponse(int status, std::string_view message);

// A function as the list and deploy endpoints show it.
nlohmann::ordered_json functionJson(const FunctionRecord& function);

}  // namespace zolvi::instance
