// The tray on GTK 3: a GtkStatusIcon (XEmbed notification area) with a GtkMenu, and the popover's
// window requests on the platform's GtkWindows. Every GTK call runs on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/gtk/main_queue.h"
#include "platform/tray.h"

namespace vyx::platform::gtk {

class GtkTrayService final : public TrayService {
 public:
  // Finds the GtkWindow of a label, or null; called on the main thread only.
  using WindowLookup = std::function<GtkWindow*(std::string_view label)>;

  GtkTrayService(MainQueue& queue, WindowLookup lookup);

  Result<std::shared_ptr<TrayMenu>> build_menu(const std::vector<TrayMenuItem>& items) override;
  Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) override;
  Status on_window_event(std::string_view label,
                         std::function<void(WindowEvent event)> handler) override;
  Status move_window(std::string_view label, int x, int y) override;
  Result<Size> outer_size(std::string_view label) override;

 private:
  MainQueue& queue_;
  WindowLookup lookup_;
};

}  // namespace vyx::platform::gtk
