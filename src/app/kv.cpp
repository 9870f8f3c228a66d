#include "app/kv.h"

#include "base/file_io.h"
#include "base/json_util.h"

namespace vyx {

namespace {

// Reads one JSON object whose member values are all strings, straight into the map. Any other
// value, even one a later duplicate key would replace, refuses the whole text.
class StoreReader final : public nlohmann::json_sax<json> {
 public:
  bool complete() const { return done_; }
  KvMap entries() && { return std::move(entries_); }

  bool start_object(std::size_t) override {
    if (started_) return false;  // the one top-level object, nothing nested
    started_ = true;
    return true;
  }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool string(string_t& value) override {
    if (!started_ || done_) return false;
    entries_.insert_or_assign(std::move(key_), std::move(value));
    return true;
  }
  bool end_object() override {
    done_ = true;
    return true;
  }

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  KvMap entries_;
  std::string key_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

KvMap load_prefs(const std::filesystem::path& path) {
  // The store is the user's alone, also when an earlier version left it open to others. A FIFO
  // or a link in its place is unreadable: start-up never waits on it.
  auto read = read_regular_file(path, FileAccess::owner_only);
  if (!read) return {};
  const std::string text = std::move(read).value();
  // The JSON reader would skip a byte-order mark; the store does not accept one.
  if (!is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return {};
  StoreReader reader;
  if (!json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true) ||
      !reader.complete()) {
    return {};
  }
  return std::move(reader).entries();
}

std::string serialize_prefs(const KvMap& entries) {
  if (entries.empty()) return "{}";
  std::size_t size = 3;
  for (const auto& [key, value] : entries) size += key.size() + value.size() + 10;
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : entries) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    append_json_string(out, key);
    out += ": ";
    append_json_string(out, value);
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
    if (auto made = create_private_dirs(path.parent_path()); !made) return made;
  }
  auto tmp = path;
  tmp.replace_extension("json.tmp");
  // On disk before the rename: a crash right after it must not leave an empty store.
  if (auto written =
          write_whole_file(tmp, serialize_prefs(copy), /*sync=*/true, FileAccess::owner_only);
      !written) {
    return written;
  }
  return rename_durably(tmp, path);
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
