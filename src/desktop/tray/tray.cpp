/*
 * Builds and drives the notification-area icon: labels come from fixed startup texts or a
 * page-sent object and become a six-entry menu, and build_tray_menu creates the icon once and
 * afterwards swaps its menu under the icon mutex. The icon's handlers reach back through a weak
 * app handle; menu picks run tray_action or quit, and left-button releases toggle the popover
 * after the click position is recorded. register_tray_records must run before tray_state is used.
 */
#include "desktop/tray/tray.h"

#include <cstdio>
#include <cstdlib>

#include "app/windows.h"
#include "desktop/tray/tray_popover.h"
#include "desktop/tray/tray_position.h"
#include "log/log.h"

namespace vyx {

TrayLabels startup_tray_labels() {
  return {"VYX Wallet", "Receive", "Lock", "Quit"};
}

TrayLabels tray_labels_from(const json& object) {
  // at() throws on a missing key, and get<std::string> throws on a member that is not a string.
  return {object.at("open").get<std::string>(), object.at("receive").get<std::string>(),
          object.at("lock").get<std::string>(), object.at("quit").get<std::string>()};
}

std::vector<platform::TrayMenuItem> tray_menu_items(const TrayLabels& labels) {
  using Item = platform::TrayMenuItem;
  return {Item{"open", labels.open}, Item{"receive", labels.receive},
          Item::separator(),         Item{"lock", labels.lock},
          Item::separator(),         Item{"quit", labels.quit}};
}

void register_tray_records(App& app) {
  // Only missing records are created, so a second call keeps the existing state and positioner.
  if (!app.records.tray) app.records.tray = std::make_shared<TrayState>();
  if (!app.records.tray_position) app.records.tray_position = std::make_shared<TrayPositioner>();
}

TrayState& tray_state(App& app) {
  if (!app.records.tray) {
    std::fputs("tray state used before set-up registered it\n", stderr);
    std::abort();
  }
  return *app.records.tray;
}

namespace {

platform::TrayIconSpec icon_spec(const AppHandle& app, std::shared_ptr<platform::TrayMenu> menu) {
  // The handlers live in the icon, which the app's records own: a weak handle avoids a cycle.
  std::weak_ptr<App> weak = app;
  platform::TrayIconSpec spec;
  spec.id = std::string(kTrayIconId);
  spec.tooltip = std::string(kTrayTooltip);
  spec.default_window_icon = true;
  spec.menu = std::move(menu);
  // Left clicks therefore reach on_icon_event and the popover instead of opening the menu.
  spec.menu_on_left_click = false;
  spec.on_menu_item = [weak](std::string_view id) {
    if (auto a = weak.lock()) on_tray_menu_event(*a, id);
  };
  spec.on_icon_event = [weak](const platform::TrayIconEvent& event) {
    if (auto a = weak.lock()) on_tray_icon_event(a, event);
  };
  return spec;
}

}  // namespace

Result<void, ApiError> build_tray_menu(const AppHandle& app, const TrayLabels& labels) {
  auto& tray = app->platform().tray();
  // The menu is built before the icon mutex is taken; holding the mutex across the check and
  // create_icon keeps two builds from both creating an icon.
  auto menu = tray.build_menu(tray_menu_items(labels));
  if (!menu) return Err(ApiError::bridge("tray menu: " + menu.error()));

  TrayState& state = tray_state(*app);
  std::lock_guard lock(state.icon_mu);
  if (state.icon) {
    if (auto set = state.icon->set_menu(std::move(menu).value()); !set) {
      return Err(ApiError::bridge("tray set_menu: " + set.error()));
    }
    return {};
  }
  auto icon = tray.create_icon(icon_spec(app, std::move(menu).value()));
  if (!icon) return Err(ApiError::bridge("tray: " + icon.error()));
  state.icon = std::move(icon).value();
  return {};
}

Result<void, ApiError> tray_action(App& app, std::string_view action) {
  if (action == "open") {
    hide_tray_popover(app);
    show_main_window(app);
  } else if (action == "receive") {
    hide_tray_popover(app);
    show_main_window(app);
    // A main window built again just now has no page listening yet.
    app.emit_when_main_listens("tray:navigate", json{{"to", "/receive"}});
  } else if (action == "lock") {
    // The page locks the session when it hears this; the main window stays as it is.
    hide_tray_popover(app);
    app.emit("tray:lock", json::object());
  } else if (action == "hide") {
    hide_tray_popover(app);
  } else {
    return Err(ApiError::bridge("tray action"));
  }
  return {};
}

void on_tray_menu_event(App& app, std::string_view item_id) {
  if (item_id == "open" || item_id == "receive" || item_id == "lock") {
    (void)tray_action(app, item_id);
  } else if (item_id == "quit") {
    // Quit ends the process with code 0 through the platform; unknown ids do nothing, and
    // tray_action's result is dropped because a menu pick has no answer.
    app.platform().exit(0);
  }
}

void on_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event) {
  // Recorded first, so the click that opens the popover already places it.
  if (app->records.tray_position) app->records.tray_position->record(event.rect);
  // Only a left-button release toggles the popover; every other event only updates the recorded
  // position.
  if (event.kind == platform::TrayIconEvent::Kind::Click &&
      event.button == platform::MouseButton::Left && event.state == platform::ButtonState::Up) {
    spawn_tray_popover_toggle(app);
  }
}

}  // namespace vyx
