/*
 * Refuses a title over 200 bytes or a body over 1000 bytes at once; otherwise the platform
 * notifier shows the notification and its status is mapped onto done.
 */
#include "desktop/notify.h"

namespace vyx {

void notify_show(App& app, std::string_view title, std::optional<std::string_view> body,
                 NotifyOutcome done) {
  if (title.size() > kNotifyTitleMaxBytes || (body && body->size() > kNotifyBodyMaxBytes)) {
    return done(Err(ApiError::bridge("notify: too long")));
  }
  app.platform().notifier().show(title, body, [done = std::move(done)](Status shown) {
    if (!shown) return done(Err(ApiError::bridge("notify: " + shown.error())));
    done({});
  });
}

}  // namespace vyx
