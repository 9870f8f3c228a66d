// Bringing a window of the program forward, as single instance, deep links, the tray and the
// compact window do.
#pragma once

#include <string_view>

#include "app/app.h"
#include "platform/platform.h"

namespace vyx {

// Unminimizes, shows and focuses the window with this label, ignoring each result.
void bring_forward(platform::Platform& platform, std::string_view label);

// Brings the window "main" forward; when it was closed, builds it again first from the
// configuration, as at start-up.
void show_main_window(App& app);

}  // namespace vyx
