// Copying texts for the pages, pasting one back, and emptying the clipboard again later when it
// still holds exactly what we put there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"
#include "runtime/runtime.h"

namespace vyx {

inline constexpr std::size_t kClipboardMaxBytes = 4096;

// Puts the text on the clipboard; with a delay above 0 a clearing task starts (not awaited).
Result<void, ApiError> clipboard_copy(const AppHandle& app, std::string_view text,
                                      std::optional<std::uint64_t> clear_after_s);

// The clipboard's text without white space at both ends, when that is 1 to 4096 bytes long;
// none when there is no such text or it cannot be read.
std::optional<std::string> clipboard_read(App& app);

// Waits the delay, then empties the clipboard if it holds exactly `text`. Holds the handle until
// it ends.
Task<void> clipboard_clear_task(AppHandle app, std::uint64_t delay_s, std::string text);

}  // namespace vyx
