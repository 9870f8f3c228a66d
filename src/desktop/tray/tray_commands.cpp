#include "desktop/tray/tray_commands.h"

#include "desktop/tray/tray.h"
#include "desktop/tray/tray_popover.h"

namespace vyx::ipc {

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
  return to_compact(tray_get_snapshot(*ctx.app));
}

}  // namespace vyx::ipc
