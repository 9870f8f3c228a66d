// The tray popover window.
#pragma once

#include "app.h"

namespace vyx {

// Opens the popover when it is hidden and hides it when it is shown, on the blocking pool;
// returns at once.
void spawn_tray_popover_toggle(const AppHandle& app);

}  // namespace vyx
