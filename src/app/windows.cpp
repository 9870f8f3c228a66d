#include "app/windows.h"

#include <algorithm>

#include "app/config.h"
#include "log/log.h"

namespace vyx {

void bring_forward(platform::Platform& platform, std::string_view label) {
  (void)platform.unminimize(label);
  (void)platform.show(label);
  (void)platform.focus(label);
}

void show_main_window(App& app) {
  auto& platform = app.platform();
  if (!platform.has_window(kMainWindowLabel)) {
    // Closing the main window destroys it, while the popover or the compact window keeps the
    // program running: without this the wallet could not be shown again until a restart.
    const auto& windows = app.config().windows;
    const auto spec = std::find_if(windows.begin(), windows.end(),
                                   [](const auto& w) { return w.label == kMainWindowLabel; });
    if (spec == windows.end()) return;
    if (auto made = platform.create_window(*spec); !made) {
      VYX_WARN(log::target::root, "ana pencere yeniden açılamadı",
               log::display("error", made.error()));
      return;
    }
  }
  bring_forward(platform, kMainWindowLabel);
}

}  // namespace vyx
