// System notifications asked for by the main page: a title and an optional body.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"

namespace vyx {

inline constexpr std::size_t kNotifyTitleMaxBytes = 200;
inline constexpr std::size_t kNotifyBodyMaxBytes = 1000;

using NotifyOutcome = std::function<void(Result<void, ApiError>)>;

// Shows the notification without waiting for it. `done` hears once what the notification
// service made of it ("notify: " and its error text when it refused it or is not there), on the
// main thread; a text that is too long is refused at once.
void notify_show(App& app, std::string_view title, std::optional<std::string_view> body,
                 NotifyOutcome done);

}  // namespace vyx
