// System notifications: a title and an optional body, sent under the application's identity.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace vyx::platform {

// The service's outcome for one notification: it took it, or the error text (no service on the
// bus, a refusal, ...).
using NotifyDone = std::function<void(Status)>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Hands the notification to the desktop's notification service and returns without waiting
  // for it. `done` is called exactly once with the outcome: on the main thread when the service
  // answered; with the reason when nothing could be sent: at once on the calling thread, or on
  // the main thread when the event loop stopped, or the notifier went, before the answer came.
  virtual void show(std::string_view title, std::optional<std::string_view> body,
                    NotifyDone done) = 0;
};

class UnavailableNotifier final : public Notifier {
 public:
  void show(std::string_view, std::optional<std::string_view>, NotifyDone done) override {
    done(Err("notifications unavailable"));
  }
};

}  // namespace vyx::platform
