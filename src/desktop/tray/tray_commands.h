// The page commands of the tray: menu labels, the popover's actions and the snapshot.
#pragma once

#include <optional>
#include <string>

#include "base/json_util.h"
#include "ipc/command.h"

namespace vyx::commands {

ipc::Answer tray_set_labels_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer tray_action_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer tray_set_snapshot_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer tray_get_snapshot_body(ipc::CommandContext& ctx, const ipc::Args& args);

// The shape check of tray_set_labels' "labels": a TrayLabels record.
std::optional<std::string> tray_labels_shape(const json& value);

}  // namespace vyx::commands
