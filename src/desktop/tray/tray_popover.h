// The tray popover: a small window above the tray icon that shows the snapshot the main page
// pushed, opened and closed by left clicks and hidden when it loses the focus.
#pragma once

#include <cstddef>

#include "app/api_error.h"
#include "app/app.h"
#include "base/json_util.h"
#include "base/result.h"
#include "platform/platform.h"
#include "platform/tray.h"

namespace vyx {

// The longest snapshot, in bytes of compact JSON text.
inline constexpr std::size_t kTraySnapshotMaxBytes = 8192;

// Label "tray", page "index.html?win=tray", 320 x 460, fixed size, no decorations, always on
// top, not in the taskbar, hidden when created, with the popover marker script.
platform::WindowSpec tray_popover_spec();

// Opens the popover when it is hidden and hides it when it is shown, on the blocking pool;
// returns at once.
void spawn_tray_popover_toggle(const AppHandle& app);
// The toggle itself. Off the event-loop thread only: it waits for the loop to carry out its
// window requests.
void toggle_tray_popover(const AppHandle& app);
// Hides the popover when it exists; failures are ignored. Does not take the popover lock.
void hide_tray_popover(App& app);
// Window events of the popover: losing the focus hides it.
void on_tray_popover_event(App& app, platform::WindowEvent event);
// Tells the popover that a new snapshot is there (payload null).
void emit_tray_snapshot(App& app);

// Stores an object of at most kTraySnapshotMaxBytes, or clears the snapshot for null; refuses
// larger objects ("snapshot: too large") and other types ("snapshot: object expected").
Result<void, ApiError> tray_set_snapshot(App& app, const json& snapshot);
// A copy of the stored snapshot, or null.
json tray_get_snapshot(App& app);

}  // namespace vyx
