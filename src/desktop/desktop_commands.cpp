/*
 * Adapts page commands to the desktop helpers: each body passes its arguments to the clipboard,
 * link or notification call and answers null on success or the error, and compact_args_shape
 * checks for a CompactArgs record with its four named fields.
 */
#include "desktop/desktop_commands.h"

#include "desktop/clipboard.h"
#include "desktop/external_link.h"
#include "desktop/notify.h"

namespace vyx::commands {

using ipc::Answer;
using ipc::Args;
using ipc::CommandContext;
using ipc::kNullAnswer;
using ipc::null_or_error;

Answer clipboard_copy_body(CommandContext& ctx, const Args& a) {
  return null_or_error(clipboard_copy(ctx.app, a.text("text"), a.opt_u64("clearAfterS")));
}

Answer clipboard_read_body(CommandContext& ctx, const Args&) {
  auto text = clipboard_read(*ctx.app);
  // Text that was read comes back as a compact JSON string; no text gives the null answer.
  return text ? to_compact(json(*text)) : std::string(kNullAnswer);
}

Answer open_external_body(CommandContext& ctx, const Args& a) {
  return null_or_error(open_external(*ctx.app, a.text("url")));
}

void notify_show_body(CommandContext& ctx, const Args& a, ipc::LaterAnswer answer) {
  const auto body = a.opt_text("body");
  notify_show(*ctx.app, a.text("title"),
              body ? std::optional<std::string_view>(*body) : std::nullopt,
              [answer](Result<void, ApiError> shown) { answer(null_or_error(std::move(shown))); });
}

std::optional<std::string> compact_args_shape(const json& value) {
  return ipc::text_record_shape(value, "CompactArgs", {"currency", "ticker", "network", "address"});
}

}  // namespace vyx::commands
