/*
 * Owns the popover window opened from the tray icon: a toggle posted to the blocking pool creates
 * the window on first use, or hides it, or places and shows it, all under the tray's popover lock,
 * and losing focus hides it. The page's snapshot object is kept in the tray record; each change
 * sends a null tray:snapshot event to the popover window, while tray_get_snapshot returns the
 * stored value.
 */
#include "desktop/tray/tray_popover.h"

#include <boost/asio/post.hpp>
#include <exception>

#include "app/config.h"
#include "desktop/tray/tray.h"
#include "desktop/tray/tray_position.h"
#include "ipc/window_guard.h"
#include "log/log.h"

namespace vyx {

platform::WindowSpec tray_popover_spec() {
  platform::WindowSpec spec;
  spec.label = std::string(kTrayWindowLabel);
  spec.page = "index.html?win=tray";
  spec.title = std::string(kProductName);
  spec.width = 320;
  spec.height = 460;
  spec.resizable = false;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.visible = false;  // placed first, then shown
  spec.init_script = "window.__VYX_TRAY__ = true;";
  return spec;
}

void spawn_tray_popover_toggle(const AppHandle& app) {
  // Toggling runs on the blocking pool and nothing awaits it, so an exception is logged here
  // rather than passed on.
  asio::post(app->runtime().blocking_pool(), [app] {
    try {
      toggle_tray_popover(app);
    } catch (const std::exception& e) {
      VYX_ERROR(log::target::tray, "tepsi popover geçişi hata ile bitti",
                log::display("error", e.what()));
    }
  });
}

namespace {

void place_show_focus(App& app) {
  auto& platform = app.platform();
  if (app.records.tray_position) {
    (void)app.records.tray_position->move_to_tray_center(platform, kTrayWindowLabel);
  }
  (void)platform.show(kTrayWindowLabel);
  (void)platform.focus(kTrayWindowLabel);
}

}  // namespace

void toggle_tray_popover(const AppHandle& app) {
  TrayState& tray = tray_state(*app);
  std::lock_guard lock(tray.popover_lock);
  auto& platform = app->platform();

  // The first toggle creates the window, registers the focus-loss handler and then shows it; a
  // failed creation is logged and leaves nothing open.
  if (!platform.has_window(kTrayWindowLabel)) {
    if (auto made = platform.create_window(tray_popover_spec()); !made) {
      VYX_WARN(log::target::tray, "tepsi popover penceresi açılamadı",
               log::display("error", made.error()));
      return;
    }
    // The window lives in the platform, not in the app's records: no cycle through the handler.
    (void)platform.tray().on_window_event(
        kTrayWindowLabel, [weak = std::weak_ptr<App>(app)](platform::WindowEvent event) {
          if (auto a = weak.lock()) on_tray_popover_event(*a, event);
        });
    place_show_focus(*app);
    return;
  }

  auto visible = platform.is_visible(kTrayWindowLabel);
  // A failed visibility query counts as hidden, so the popover is placed and shown again.
  if (visible && visible.value()) {
    (void)platform.hide(kTrayWindowLabel);
    return;
  }
  place_show_focus(*app);
}

void hide_tray_popover(App& app) {
  auto& platform = app.platform();
  // Called from tray actions and on focus loss without the popover lock; with no window it does
  // nothing.
  if (!platform.has_window(kTrayWindowLabel)) return;
  (void)platform.hide(kTrayWindowLabel);
}

void on_tray_popover_event(App& app, platform::WindowEvent event) {
  if (event == platform::WindowEvent::FocusLost) hide_tray_popover(app);
}

void emit_tray_snapshot(App& app) {
  app.emit_to(kTrayWindowLabel, "tray:snapshot", json(nullptr));
}

Result<void, ApiError> tray_set_snapshot(App& app, const json& snapshot) {
  TrayState& tray = tray_state(app);
  if (snapshot.is_null()) {
    {
      std::lock_guard lock(tray.snapshot_mu);
      tray.last_snapshot.reset();
    }
    emit_tray_snapshot(app);
    return {};
  }
  if (!snapshot.is_object()) return Err(ApiError::bridge("snapshot: object expected"));
  // The limit is measured on the compact serialisation, not on the text the page sent.
  if (to_compact(snapshot).size() > kTraySnapshotMaxBytes) {
    return Err(ApiError::bridge("snapshot: too large"));
  }
  {
    std::lock_guard lock(tray.snapshot_mu);
    tray.last_snapshot = snapshot;
  }
  emit_tray_snapshot(app);
  return {};
}

json tray_get_snapshot(App& app) {
  TrayState& tray = tray_state(app);
  std::lock_guard lock(tray.snapshot_mu);
  return tray.last_snapshot.value_or(json(nullptr));
}

}  // namespace vyx
