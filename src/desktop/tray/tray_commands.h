// The page commands of the tray: menu labels, the popover's actions and the snapshot.
#pragma once

#include "ipc/dispatch.h"

namespace vyx::ipc {

Answer tray_set_labels_body(CommandContext& ctx, const Args& args);
Answer tray_action_body(CommandContext& ctx, const Args& args);
Answer tray_set_snapshot_body(CommandContext& ctx, const Args& args);
Answer tray_get_snapshot_body(CommandContext& ctx, const Args& args);

}  // namespace vyx::ipc
