// The page commands of the clipboard, external links and system notifications.
#pragma once

#include "ipc/dispatch.h"

namespace vyx::ipc {

Answer clipboard_copy_body(CommandContext& ctx, const Args& args);
Answer clipboard_read_body(CommandContext& ctx, const Args& args);
Answer open_external_body(CommandContext& ctx, const Args& args);
Answer notify_show_body(CommandContext& ctx, const Args& args);

}  // namespace vyx::ipc
