// The notification-area icon, its menu and the actions shared by the menu and the popover page.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api_error.h"
#include "app/app.h"
#include "base/json_util.h"
#include "base/result.h"
#include "platform/tray.h"

namespace vyx {

inline constexpr std::string_view kTrayIconId = "main";
inline constexpr std::string_view kTrayTooltip = "VYX Wallet";

// The process-wide tray record. Each member has its own mutex; the icon mutex and the popover
// lock are never held together.
struct TrayState {
  std::mutex icon_mu;
  std::shared_ptr<platform::TrayIcon> icon;  // none before the first successful build

  std::mutex snapshot_mu;
  std::optional<json> last_snapshot;  // the last object the main page pushed

  std::mutex popover_lock;  // serialises every opening and closing of the popover
};

// The four menu texts, taken as they come.
struct TrayLabels {
  std::string open;
  std::string receive;
  std::string lock;
  std::string quit;
};

// "VYX Wallet", "Receive", "Lock", "Quit".
TrayLabels startup_tray_labels();
// Reads the four string members of a labels object that the argument check already accepted.
TrayLabels tray_labels_from(const json& object);

// open, receive, separator, lock, separator, quit.
std::vector<platform::TrayMenuItem> tray_menu_items(const TrayLabels& labels);

// Creates the tray record and the positioning record; setup does this before the first build.
void register_tray_records(App& app);
// The registered record; using it before registration ends the process.
TrayState& tray_state(App& app);

// Builds the menu and gives it to the icon, creating the icon on the first success.
Result<void, ApiError> build_tray_menu(const AppHandle& app, const TrayLabels& labels);

// "open", "receive", "lock" or "hide"; anything else fails with "tray action".
Result<void, ApiError> tray_action(App& app, std::string_view action);

void on_tray_menu_event(App& app, std::string_view item_id);
void on_tray_icon_event(const AppHandle& app, const platform::TrayIconEvent& event);

}  // namespace vyx
