// The secrets endpoints. Values are reduced to their SHA-256 digest as soon as
// they are read and never appear in an answer, an error or the log.

#include <cstddef>
#include <string_view>

#include "instance/api/api.hpp"
#include "instance/store/sha256.hpp"
#include "instance/store/timestamp.hpp"

namespace zolvi::instance {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kReservedPrefix = "SUPABASE_";

platform::Result<void> checkName(const Json& name) {
  if (!name.is_string() || name.get_ref<const std::string&>().empty()) {
    return platform::fail("every secret needs a non-empty \"name\" string");
  }
  const auto& text = name.get_ref<const std::string&>();
  if (text.starts_with(kReservedPrefix)) {
    return platform::fail("the secret name \"" + text + "\" is reserved: names starting with " +
                          std::string(kReservedPrefix) + " belong to the instance");
  }
  return {};
}

// Far more secrets than any instance has; a body of more values is refused
// before a tree of it is built.
constexpr std::size_t kMaxValues = 100000;

// Whether no array or object in `text` lies deeper than `maxDepth`, the
// outermost value being at depth 1, and it holds at most kMaxValues objects,
// arrays and elements. Brackets and commas inside strings do not count; the
// grammar is left to the parser.
bool shapeFits(std::string_view text, int maxDepth) {
  int depth = 0;
  std::size_t values = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth || ++values > kMaxValues) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && ++values > kMaxValues) {
      return false;
    }
  }
  return true;
}

// The parser builds a tree of every value, which for deep nesting or very
// many values costs many times the text: the shape the body needs is checked
// first.
platform::Result<Json> parseArray(const std::string& body, std::string_view expected,
                                  int maxDepth) {
  const auto refused = [&] {
    return platform::fail("the body must be a JSON array of " + std::string(expected));
  };
  if (!shapeFits(body, maxDepth)) return refused();
  Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) return refused();
  return parsed;
}

struct ReadSecrets {
  std::vector<SecretRecord> records;
  std::vector<EnvEntry> values;  // only when they go to the secrets file
};

// A value must also fit on a line of the secrets file when there is one.
platform::Result<void> checkForFile(const std::string& name, const std::string& value) {
  if (auto refusal = envNameRefusal(name); !refusal.empty()) return platform::fail(refusal);
  if (auto refusal = envValueRefusal(name, value); !refusal.empty()) {
    return platform::fail(refusal);
  }
  return {};
}

platform::Result<ReadSecrets> readSecrets(const std::string& body, const std::string& updatedAt,
                                          bool keepValues) {
  auto array = parseArray(body, R"({"name", "value"} objects)", /*maxDepth=*/2);
  if (!array) return std::unexpected(array.error());
  ReadSecrets secrets;
  for (const auto& item : *array) {
    if (!item.is_object()) return platform::fail("every secret must be a JSON object");
    const auto name = item.find("name");
    if (auto named = checkName(name == item.end() ? Json() : *name); !named) {
      return std::unexpected(named.error());
    }
    const auto value = item.find("value");
    if (value == item.end() || !value->is_string()) {
      return platform::fail("every secret needs a \"value\" string");
    }
    const auto& nameText = name->get_ref<const std::string&>();
    const auto& valueText = value->get_ref<const std::string&>();
    if (keepValues) {
      if (auto fits = checkForFile(nameText, valueText); !fits) {
        return std::unexpected(fits.error());
      }
      secrets.values.emplace_back(nameText, valueText);
    }
    secrets.records.push_back(SecretRecord{nameText, sha256Hex(valueText), updatedAt});
  }
  return secrets;
}

platform::Result<std::vector<std::string>> readNames(const std::string& body) {
  auto array = parseArray(body, "secret names", /*maxDepth=*/1);
  if (!array) return std::unexpected(array.error());
  std::vector<std::string> names;
  for (const auto& item : *array) {
    if (auto named = checkName(item); !named) return std::unexpected(named.error());
    names.push_back(item.get<std::string>());
  }
  return names;
}

}  // namespace

ApiResponse Api::listSecrets() {
  auto secrets = store_.listSecrets();
  if (!secrets) return storageFailure(secrets.error());
  auto array = nlohmann::ordered_json::array();
  for (const auto& secret : *secrets) {
    array.push_back(
        {{"name", secret.name}, {"value", secret.digest}, {"updated_at", secret.updatedAt}});
  }
  return jsonResponse(200, array);
}

// With a secrets file, the file holds the values and is the truth: a set
// writes the file first and then the store, an unset the store first and
// then the file, so a crash in between leaves a value in the file that the
// store lacks, which the start takes in (adoptSecretsFromFile). One change at
// a time keeps the two in the same order.
ApiResponse Api::putSecrets(const std::string& body) {
  auto secrets = readSecrets(body, formatTimestamp(store_.now()), target_.secrets != nullptr);
  if (!secrets) return errorResponse(400, secrets.error().message);
  std::lock_guard lock(secretsChanges_);
  if (target_.secrets) {
    auto written = target_.secrets->update(secrets->values, {});
    if (!written) return targetFailure(written.error(), "the secrets file");
    for (const auto& name : *written) {
      log_.note("secrets file: the hand-written line of " + name + " in " +
                target_.secrets->path() + " is now written by zolvi-instance");
    }
  }
  if (auto saved = store_.putSecrets(secrets->records); !saved)
    return storageFailure(saved.error());
  return messageResponse(201, std::to_string(secrets->records.size()) + " secret(s) set");
}

ApiResponse Api::deleteSecrets(const std::string& body) {
  auto names = readNames(body);
  if (!names) return errorResponse(400, names.error().message);
  std::lock_guard lock(secretsChanges_);
  auto removed = store_.deleteSecrets(*names);
  if (!removed) return storageFailure(removed.error());
  if (target_.secrets) {
    if (auto written = target_.secrets->update({}, *names); !written) {
      // The values are still in the file, so the store lists them again.
      static_cast<void>(adoptSecretsFromFile(store_, *target_.secrets, log_));
      return targetFailure(written.error(), "the secrets file");
    }
  }
  return messageResponse(200, std::to_string(*removed) + " secret(s) deleted");
}

}  // namespace zolvi::instance
