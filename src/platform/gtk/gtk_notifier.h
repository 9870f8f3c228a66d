// System notifications through the freedesktop notification service, over D-Bus.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/main_queue.h"
#include "platform/notifier.h"

namespace vyx::platform::gtk {

struct NotifyCalls;

// How long each D-Bus call of a notification (GetCapabilities, then Notify) may take before it
// fails as timed out, in place of D-Bus's default of 25 s. A notification service answers
// within milliseconds; its slowest answer is the first after the bus started it on demand,
// well under a second on a desktop. Two seconds leave room for that on a loaded machine, and
// bound a show's answer to about four.
inline constexpr std::chrono::milliseconds kNotifyCallTimeout{2000};

// Sends each notification under the application name given here. Every D-Bus call is
// asynchronous (the session bus, the service's capabilities, then the notification), started
// on the main thread and answered there: `show` returns at once, and a service that is slow or
// hangs holds up neither the caller nor the main loop. Each notification makes its own calls,
// so none waits for another's; its outcome arrives with its Notify reply, or with the first
// error, a call that took longer than `call_timeout` included. The calls go over one
// connection, so a service that answers in turn receives them in the order they were shown.
class GioNotifier final : public Notifier {
 public:
  GioNotifier(MainQueue& queue, std::string app_name,
              std::chrono::milliseconds call_timeout = kNotifyCallTimeout);
  // Calls still under way are cancelled; each notification not answered yet is answered here
  // with "event loop stopped" (no loop iteration follows at the end of the program). A reply
  // that still comes later is ignored.
  ~GioNotifier() override;
  GioNotifier(const GioNotifier&) = delete;
  GioNotifier& operator=(const GioNotifier&) = delete;

  void show(std::string_view title, std::optional<std::string_view> body, NotifyDone done) override;

 private:
  void show_now(std::string title, std::optional<std::string> body, NotifyDone done);

  MainQueue& main_;
  std::shared_ptr<NotifyCalls> calls_;
};

}  // namespace vyx::platform::gtk
