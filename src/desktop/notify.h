// System notifications asked for by the main page: a title and an optional body.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"

namespace vyx {

inline constexpr std::size_t kNotifyTitleMaxBytes = 200;
inline constexpr std::size_t kNotifyBodyMaxBytes = 1000;

// Shows the notification; does not wait for it to be seen.
Result<void, ApiError> notify_show(App& app, std::string_view title,
                                   std::optional<std::string_view> body);

}  // namespace vyx
