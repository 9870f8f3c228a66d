// The page commands of the desktop services: clipboard, external links, notifications, the
// compact receive window, file export and the log bundle.
#pragma once

#include <optional>
#include <string>

#include "base/json_util.h"
#include "ipc/command.h"

namespace vyx::commands {

ipc::Answer clipboard_copy_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer clipboard_read_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer open_external_body(ipc::CommandContext& ctx, const ipc::Args& args);
// Answers once the notification service has answered.
void notify_show_body(ipc::CommandContext& ctx, const ipc::Args& args, ipc::LaterAnswer answer);
Task<ipc::Answer> receive_compact_open_body(ipc::CommandContext ctx, ipc::Args args);
// export_file {name, content, encoding?}: the content as UTF-8 text, or decoded from base64
// when encoding is exactly "base64"; at most kExportMaxBytes.
Task<ipc::Answer> export_file_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> log_export_body(ipc::CommandContext ctx, ipc::Args args);

// The shape check of receive_compact_open's "args": a CompactArgs record.
std::optional<std::string> compact_args_shape(const json& value);

}  // namespace vyx::commands
