// The clipboard, the URL opener and the notifier of the GTK platform, made together on first use.
#pragma once

#include <string>

#include "platform/gtk/gtk_clipboard.h"
#include "platform/gtk/gtk_notifier.h"
#include "platform/gtk/gtk_url_opener.h"

namespace vyx::platform::gtk {

struct DesktopServices {
  DesktopServices(MainQueue& queue, std::string app_id)
      : clipboard(queue), opener(queue), notifier(queue, std::move(app_id)) {}

  GtkTextClipboard clipboard;
  GioUrlOpener opener;
  GioNotifier notifier;
};

}  // namespace vyx::platform::gtk
