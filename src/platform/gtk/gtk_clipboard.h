// The system clipboard on GTK 3: the CLIPBOARD selection of the default display, as plain text.
#pragma once

#include "platform/clipboard.h"
#include "platform/gtk/main_queue.h"

namespace vyx::platform::gtk {

// Every call runs on the main thread; a caller elsewhere waits for it. A read waits for the
// owner of the clipboard in a nested main loop, as GTK does.
class GtkTextClipboard final : public Clipboard {
 public:
  explicit GtkTextClipboard(MainQueue& queue) : queue_(queue) {}

  Status write_text(std::string_view text) override;
  Result<std::string> read_text() override;
  Status clear() override;

 private:
  MainQueue& queue_;
};

}  // namespace vyx::platform::gtk
