#include "app/windows.h"

#include "app/config.h"

namespace vyx {

void bring_forward(platform::Platform& platform, std::string_view label) {
  (void)platform.unminimize(label);
  (void)platform.show(label);
  (void)platform.focus(label);
}

void show_main_window(App& app) {
  auto& platform = app.platform();
  if (!platform.has_window(kMainWindowLabel)) return;
  bring_forward(platform, kMainWindowLabel);
}

}  // namespace vyx
