// System notifications through libnotify (the freedesktop notification service).
#pragma once

#include <string>

#include "platform/gtk/main_queue.h"
#include "platform/notifier.h"

namespace vyx::platform::gtk {

// Sends each notification under the application name given here; libnotify is set up on first
// use, and every call runs on the main thread. Without a notification service on the session
// bus, showing fails with the bus's error text.
class LibnotifyNotifier final : public Notifier {
 public:
  LibnotifyNotifier(MainQueue& queue, std::string app_name);
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  Status show(std::string_view title, std::optional<std::string_view> body) override;

 private:
  Status show_now(const std::string& title, const std::optional<std::string>& body);

  MainQueue& queue_;
  const std::string app_name_;
  bool initialised_ = false;  // main thread only
};

}  // namespace vyx::platform::gtk
