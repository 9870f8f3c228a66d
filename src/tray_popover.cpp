#include "tray_popover.h"

namespace vyx {

// The popover window is not built yet: a toggle has nothing to open.
void spawn_tray_popover_toggle(const AppHandle&) {}

}  // namespace vyx
