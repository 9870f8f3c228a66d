/*
 * Maps the tray commands onto the tray and popover code: labels rebuild the menu, an action runs
 * tray_action, and the snapshot is stored or read back.
 */
#include "desktop/tray/tray_commands.h"

#include "desktop/tray/tray.h"
#include "desktop/tray/tray_popover.h"

namespace vyx::commands {

using ipc::Answer;
using ipc::Args;
using ipc::CommandContext;
using ipc::null_or_error;

Answer tray_set_labels_body(CommandContext& ctx, const Args& args) {
  return null_or_error(build_tray_menu(ctx.app, tray_labels_from(args.value("labels"))));
}

Answer tray_action_body(CommandContext& ctx, const Args& args) {
  return null_or_error(tray_action(*ctx.app, args.text("action")));
}

Answer tray_set_snapshot_body(CommandContext& ctx, const Args& args) {
  return null_or_error(tray_set_snapshot(*ctx.app, args.value("snapshot")));
}

Answer tray_get_snapshot_body(CommandContext& ctx, const Args&) {
  // Answers the stored object in compact form, or null when none is held.
  return to_compact(tray_get_snapshot(*ctx.app));
}

std::optional<std::string> tray_labels_shape(const json& value) {
  return ipc::text_record_shape(value, "TrayLabels", {"open", "receive", "lock", "quit"});
}

}  // namespace vyx::commands
