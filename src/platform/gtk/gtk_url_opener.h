// Opening URLs with the desktop's default handler for their scheme (GIO's application info).
#pragma once

#include "platform/gtk/main_queue.h"
#include "platform/url_opener.h"

namespace vyx::platform::gtk {

// Starts the handler program directly (no shell) with the URL as one argument, on the main
// thread, and does not wait for it.
class GioUrlOpener final : public UrlOpener {
 public:
  explicit GioUrlOpener(MainQueue& queue) : queue_(queue) {}
  Status open_url(std::string_view url) override;

 private:
  MainQueue& queue_;
};

}  // namespace vyx::platform::gtk
