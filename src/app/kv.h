// The key-value store of the pages, mirrored in "prefs.json".
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/api_error.h"
#include "base/result.h"

namespace vyx {

using KvMap = std::unordered_map<std::string, std::string>;

struct KvStore {
  mutable std::mutex mu;
  KvMap entries;
};

struct AppState;

// Reads the store file; anything but a JSON object of strings gives an empty map.
KvMap load_prefs(const std::filesystem::path& path);
// The file form: "{}" or one "  key": "value" line per entry.
std::string serialize_prefs(const KvMap& entries);
// Writes the whole store through a temporary file; answers the I/O error's text on failure.
Status save_prefs(const AppState& state);

std::optional<std::string> kv_get(const AppState& state, const std::string& key);
Result<void, ApiError> kv_set(AppState& state, std::string key, std::string value);
Result<void, ApiError> kv_remove(AppState& state, const std::string& key);

// "No such file or directory (os error 2)"
std::string os_error_text(int errno_value);

}  // namespace vyx
