/*
 * Turns the tray icon's floating-point rectangle into whole pixels and places a window centred on
 * it. TrayPositioner keeps the last rectangle under its lock; move_to_tray_center reads it, asks
 * the platform for the window's outer size, computes the spot with tray_center_position and moves
 * the window there.
 */
#include "desktop/tray/tray_position.h"

#include <cmath>
#include <limits>

namespace vyx {

namespace {

// Limits a 64-bit position to the int32 range, so a placement computed from a saturated icon
// rectangle can still be represented.
std::int32_t clamp_to_i32(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

}  // namespace

std::int32_t saturate_to_i32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  // Comparing as doubles also sends the infinities to the bounds; inside the range, 10.9 gives 10
  // and -10.9 gives -10.
  if (value <= lo) return std::numeric_limits<std::int32_t>::min();
  if (value >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

PixelRect to_pixel_rect(const platform::TrayRect& rect) {
  return {saturate_to_i32(rect.x), saturate_to_i32(rect.y), saturate_to_i32(rect.width),
          saturate_to_i32(rect.height)};
}

PixelPoint tray_center_position(const PixelRect& icon, const platform::Size& window) {
  // 64-bit intermediate values: a saturated rectangle must not overflow.
  const std::int64_t x = std::int64_t{icon.x} + icon.width / 2 - window.width / 2;
  // Example: an icon at x 1000, y 1040, 24 x 24 and a 320 x 460 window give x = 1000 + 12 - 160 =
  // 852 and y = 580; an icon at y 0 gives -460, so the window goes below it at y 24.
  std::int64_t y = std::int64_t{icon.y} - window.height;
  if (y < 0) y = std::int64_t{icon.y} + icon.height;
  return {clamp_to_i32(x), clamp_to_i32(y)};
}

void TrayPositioner::record(const platform::TrayRect& rect) {
  // Converted before locking so the lock covers only the store.
  const PixelRect pixels = to_pixel_rect(rect);
  std::lock_guard lock(mu_);
  rect_ = pixels;
}

std::optional<PixelRect> TrayPositioner::icon_rect() const {
  std::lock_guard lock(mu_);
  return rect_;
}

Status TrayPositioner::move_to_tray_center(platform::Platform& platform,
                                           std::string_view label) const {
  const auto icon = icon_rect();
  if (!icon) return Err("tray icon position unknown");
  auto size = platform.tray().outer_size(label);
  if (!size) return Err(size.error());
  const PixelPoint at = tray_center_position(*icon, size.value());
  return platform.tray().move_window(label, at.x, at.y);
}

}  // namespace vyx
