/*
 * A fallback tray service for desktops without a notification area, returned by the default
 * Platform::tray(); each of its calls fails with the same text.
 */
#include "platform/tray.h"

namespace vyx::platform {

namespace {
constexpr const char* kUnavailable = "tray unavailable";
}  // namespace

TrayService& Platform::tray() {
  // One shared instance, created on the first call; C++ makes that initialisation thread-safe.
  static UnavailableTrayService unavailable;
  return unavailable;
}

Result<std::shared_ptr<TrayMenu>> UnavailableTrayService::build_menu(
    const std::vector<TrayMenuItem>&) {
  return Err(kUnavailable);
}
Result<std::shared_ptr<TrayIcon>> UnavailableTrayService::create_icon(TrayIconSpec) {
  return Err(kUnavailable);
}
Status UnavailableTrayService::on_window_event(std::string_view, std::function<void(WindowEvent)>) {
  return Err(kUnavailable);
}
Status UnavailableTrayService::move_window(std::string_view, int, int) {
  return Err(kUnavailable);
}
Result<Size> UnavailableTrayService::outer_size(std::string_view) {
  return Err(kUnavailable);
}

}  // namespace vyx::platform
