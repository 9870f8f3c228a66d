/*
 * Lets a command through only for allowed window labels, compared exactly; each refusal logs the
 * caller's label and answers the same "forbidden window" bridge error.
 */
#include "ipc/window_guard.h"

#include <algorithm>

#include "app/config.h"
#include "log/log.h"

namespace vyx {

Result<void, ApiError> require_main(std::string_view caller_label) {
  if (caller_label == kMainWindowLabel) return {};
  VYX_WARN(log::target::ipc, "hassas komut main dışı pencereden reddedildi",
           log::quoted("label", caller_label));
  return Err(ApiError::bridge("forbidden window"));
}

Result<void, ApiError> require_window(std::string_view caller_label,
                                      std::initializer_list<std::string_view> allowed) {
  // An empty list refuses every caller.
  if (std::find(allowed.begin(), allowed.end(), caller_label) != allowed.end()) return {};
  VYX_WARN(log::target::ipc, "komut bu pencereden reddedildi", log::quoted("label", caller_label));
  return Err(ApiError::bridge("forbidden window"));
}

}  // namespace vyx
