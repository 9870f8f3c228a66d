// Saving files the page hands over (export_file), and the one save step every export uses.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/api_error.h"
#include "app/app.h"
#include "base/result.h"
#include "ipc/command.h"

namespace vyx {

// The most bytes one export writes (after base64 decoding).
inline constexpr std::size_t kExportMaxBytes = 33'554'432;

// Asks the user where to save (the sanitised name proposed, one filter for its extension) and
// writes the bytes there. True when written, false when the user cancelled; "path: " or
// "write: " failures otherwise. Blocks until the user answers: run it on the blocking pool.
Result<bool, ApiError> save_export(App& app, std::string_view proposed_name,
                                   std::string_view bytes);

using SaveWork = std::function<Result<bool, ApiError>()>;

// Runs save-like work on the blocking pool and answers its result as a command's answer; a task
// that cannot complete answers `prefix` + the error. The caller keeps `work` (a named variable
// of its own frame, not a temporary) until the answer.
Task<ipc::Answer> run_save_task(App& app, std::string_view prefix, SaveWork& work);

}  // namespace vyx
