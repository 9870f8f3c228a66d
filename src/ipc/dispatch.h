// The one invoke handler: finds the command in the table it is given, extracts its arguments,
// applies its window guard and runs its body on the event loop or the runtime.
#pragma once

#include <string_view>

#include "app/app.h"
#include "ipc/command.h"
#include "platform/platform.h"

namespace vyx::ipc {

// The command of exactly this name (byte for byte), or null.
const Command* find_command(const CommandTable& table, std::string_view name);

// Takes charge of the table's command names and answers each invoke exactly once; answers false
// for every other name, which the platform refuses as unknown.
bool invoke_handler(const CommandTable& table, const AppHandle& app, platform::Invoke invoke);

}  // namespace vyx::ipc
