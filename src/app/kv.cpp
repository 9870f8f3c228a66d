#include "app/kv.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/file_io.h"
#include "base/json_util.h"
#include "base/os_error.h"

namespace vyx {

KvMap load_prefs(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return {};
  const std::string text = buf.str();
  // The JSON reader would skip a byte-order mark; the store does not accept one.
  if (!is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return {};
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  KvMap out;
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) return {};
    out[key] = value.get<std::string>();
  }
  return out;
}

std::string serialize_prefs(const KvMap& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : entries) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += to_compact(json(key));
    out += ": ";
    out += to_compact(json(value));
  }
  out += "\n}";
  return out;
}

Status save_prefs(const KvStore& store) {
  KvMap copy;
  {
    std::lock_guard lock(store.mu);
    copy = store.entries;
  }
  const auto& path = store.path;
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Err(os_error_text(ec.value()));
  }
  auto tmp = path;
  tmp.replace_extension("json.tmp");
  // On disk before the rename: a crash right after it must not leave an empty store.
  if (auto written =
          write_whole_file(tmp, serialize_prefs(copy), /*sync=*/true, FileAccess::owner_only);
      !written) {
    return written;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return Err(os_error_text(errno));
  return {};
}

std::optional<std::string> kv_get(const KvStore& store, const std::string& key) {
  std::lock_guard lock(store.mu);
  auto it = store.entries.find(key);
  if (it == store.entries.end()) return std::nullopt;
  return it->second;
}

Result<void, ApiError> kv_set(KvStore& store, std::string key, std::string value) {
  {
    std::lock_guard lock(store.mu);
    store.entries.insert_or_assign(std::move(key), std::move(value));
  }
  if (auto saved = save_prefs(store); !saved) return Err(ApiError::bridge(saved.error()));
  return {};
}

Result<void, ApiError> kv_remove(KvStore& store, const std::string& key) {
  {
    std::lock_guard lock(store.mu);
    store.entries.erase(key);
  }
  if (auto saved = save_prefs(store); !saved) return Err(ApiError::bridge(saved.error()));
  return {};
}

}  // namespace vyx
