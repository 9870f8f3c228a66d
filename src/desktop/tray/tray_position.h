// Where the tray popover goes: the icon's rectangle as last reported by the tray, and the
// placement centred on it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/platform.h"
#include "platform/tray.h"

namespace vyx {

// A rectangle in whole physical pixels.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// A coordinate as a 32-bit integer: truncated, saturated to the range, 0 when not a number.
std::int32_t saturate_to_i32(double value);
PixelRect to_pixel_rect(const platform::TrayRect& rect);

// Centred horizontally on the icon with the window's bottom edge on the icon's top edge; below
// the icon instead when that would leave the window above the screen's top (y < 0). Halves
// truncate; screen edges are not otherwise considered.
PixelPoint tray_center_position(const PixelRect& icon, const platform::Size& window);

// The positioning facility: remembers the icon's rectangle from tray events.
class TrayPositioner {
 public:
  void record(const platform::TrayRect& rect);
  std::optional<PixelRect> icon_rect() const;

  // Moves the window centred on the icon; fails while no rectangle has been recorded.
  Status move_to_tray_center(platform::Platform& platform, std::string_view label) const;

 private:
  mutable std::mutex mu_;
  std::optional<PixelRect> rect_;
};

}  // namespace vyx
