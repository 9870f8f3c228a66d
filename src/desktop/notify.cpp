#include "desktop/notify.h"

namespace vyx {

Result<void, ApiError> notify_show(App& app, std::string_view title,
                                   std::optional<std::string_view> body) {
  if (title.size() > kNotifyTitleMaxBytes || (body && body->size() > kNotifyBodyMaxBytes)) {
    return Err(ApiError::bridge("notify: too long"));
  }
  if (auto shown = app.platform().notifier().show(title, body); !shown) {
    return Err(ApiError::bridge("notify: " + shown.error()));
  }
  return {};
}

}  // namespace vyx
