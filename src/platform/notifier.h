// System notifications: a title and an optional body, sent under the application's identity.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"

namespace vyx::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Hands the notification to the desktop's notification service; does not wait for it to be
  // seen or closed.
  virtual Status show(std::string_view title, std::optional<std::string_view> body) = 0;
};

class UnavailableNotifier final : public Notifier {
 public:
  Status show(std::string_view, std::optional<std::string_view>) override {
    return Err("notifications unavailable");
  }
};

}  // namespace vyx::platform
