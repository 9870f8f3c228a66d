/*
 * Reads and writes window placements as a JSON object holding a version (1) and a "windows" map
 * keyed by window label. WindowStateStore keeps that map in memory: load fills it from the file
 * once, get and put work on the map only, and save writes the whole map to a temporary file that
 * is then renamed over the real one.
 */
#include "platform/gtk/window_state.h"

#include "base/file_io.h"
#include "base/json_util.h"

namespace vyx::platform::gtk {

namespace {

constexpr int kFormatVersion = 1;
constexpr std::int64_t kMaxExtent = 100000;  // larger than any screen; rejects garbage

// The range check is done on 64 bits before narrowing, so the cast to int loses nothing; a
// non-integer number such as 800.5 is refused.
std::optional<int> int_field(const json& object, const char* key, std::int64_t lo,
                             std::int64_t hi) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<bool> bool_field(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<WindowPlacement> placement_from(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto width = int_field(v, "width", 1, kMaxExtent);
  auto height = int_field(v, "height", 1, kMaxExtent);
  auto maximized = bool_field(v, "maximized");
  auto visible = bool_field(v, "visible");
  auto decorations = bool_field(v, "decorations");
  auto fullscreen = bool_field(v, "fullscreen");
  // A missing or mistyped required field drops this window's entry.
  if (!width || !height || !maximized || !visible || !decorations || !fullscreen) {
    return std::nullopt;
  }
  WindowPlacement p;
  p.width = *width;
  p.height = *height;
  p.maximized = *maximized;
  p.visible = *visible;
  p.decorations = *decorations;
  p.fullscreen = *fullscreen;
  auto x = int_field(v, "x", -kMaxExtent, kMaxExtent);
  auto y = int_field(v, "y", -kMaxExtent, kMaxExtent);
  // A position is kept only when both x and y are valid: x alone gives none.
  if (x && y) p.position = std::pair{*x, *y};
  return p;
}

}  // namespace

Placements parse_placements(std::string_view text) {
  Placements out;
  // With exceptions off, text that is not JSON parses to a discarded value, which is not an
  // object, so the result is empty.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return out;
  auto version = doc.find("version");
  // Any other version, e.g. 2, yields no placements at all.
  if (version == doc.end() || *version != kFormatVersion) return out;
  auto windows = doc.find("windows");
  if (windows == doc.end() || !windows->is_object()) return out;
  for (const auto& [label, value] : windows->items()) {
    // Bad entries are skipped one by one; the rest are kept.
    if (auto p = placement_from(value)) out.emplace(label, *p);
  }
  return out;
}

std::string serialize_placements(const Placements& placements) {
  json windows = json::object();
  for (const auto& [label, p] : placements) {
    json w = {{"width", p.width},     {"height", p.height},           {"maximized", p.maximized},
              {"visible", p.visible}, {"decorations", p.decorations}, {"fullscreen", p.fullscreen}};
    if (p.position) {
      w["x"] = p.position->first;
      w["y"] = p.position->second;
    }
    windows[label] = std::move(w);
  }
  // x and y are written only with a position, matching what placement_from accepts back.
  return to_compact(json{{"version", kFormatVersion}, {"windows", std::move(windows)}}) + "\n";
}

WindowStateStore::WindowStateStore(std::filesystem::path path) : path_(std::move(path)) {}

void WindowStateStore::load() {
  // Only its user may read it, also when an earlier version left it open to others. A FIFO
  // or a link in its place counts as no file: start-up never waits on it.
  auto text = read_regular_file(path_, FileAccess::owner_only);
  // A failed read leaves the current placements as they are.
  if (!text) return;
  // Replaces the whole map, so a load after put discards unsaved changes.
  placements_ = parse_placements(text.value());
}

std::optional<WindowPlacement> WindowStateStore::get(std::string_view label) const {
  auto it = placements_.find(label);
  if (it == placements_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::put(std::string_view label, const WindowPlacement& placement) {
  // A second put for the same label replaces the first.
  placements_.insert_or_assign(std::string(label), placement);
}

Status WindowStateStore::save() const {
  (void)create_private_dirs(path_.parent_path());  // the write below reports a failure
  std::filesystem::path tmp = path_;
  tmp += ".tmp";
  if (auto written =
          write_whole_file(tmp, serialize_placements(placements_), false, FileAccess::owner_only);
      !written) {
    return Err("window state: cannot write " + tmp.string() + ": " + written.error());
  }
  std::error_code ec;
  // A rename within the same folder replaces the file in one step, so a reader sees the old or the
  // new content whole, never a partly written file.
  std::filesystem::rename(tmp, path_, ec);
  if (ec) return Err("window state: " + ec.message());
  return {};
}

}  // namespace vyx::platform::gtk
