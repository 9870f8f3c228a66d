// The remembered placement of every window, kept in ".window-state.json" in the data folder.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vyx::platform::gtk {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

struct WindowPlacement {
  std::optional<std::pair<int, int>> position;  // the frame's top-left corner on the screen
  int width = 0;                                // the content size while not maximized
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = false;

  bool operator==(const WindowPlacement&) const = default;
};

using Placements = std::map<std::string, WindowPlacement, std::less<>>;

// The placements in the file's text; entries that do not fit are left out, and text that is
// not our format gives none.
Placements parse_placements(std::string_view text);
std::string serialize_placements(const Placements& placements);

// The file, read once and written whole (through a temporary file) on every save.
class WindowStateStore {
 public:
  explicit WindowStateStore(std::filesystem::path path);

  // A missing or unreadable file gives no placements.
  void load();
  std::optional<WindowPlacement> get(std::string_view label) const;
  void put(std::string_view label, const WindowPlacement& placement);
  Status save() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  Placements placements_;
};

}  // namespace vyx::platform::gtk
