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
  std::filesystem::path path;  // the store file, "prefs.json"
  mutable std::mutex mu;
  KvMap entries;
};

// Reads the store file; anything but a JSON object of strings gives an empty map.
KvMap load_prefs(const std::filesystem::path& path);
// The file form: "{}" or one "  key": "value" line per entry.
std::string serialize_prefs(const KvMap& entries);
// Writes the whole store through a temporary file; answers the I/O error's text on failure.
Status save_prefs(const KvStore& store);

std::optional<std::string> kv_get(const KvStore& store, const std::string& key);
Result<void, ApiError> kv_set(KvStore& store, std::string key, std::string value);
Result<void, ApiError> kv_remove(KvStore& store, const std::string& key);

}  // namespace vyx
