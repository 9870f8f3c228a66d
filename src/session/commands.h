// The page commands of the session: its state, sign-in and sign-out, device and PIN, the page's
// API calls, connectivity, the lock and the activity clock.
#pragma once

#include <optional>
#include <string>

#include "base/json_util.h"
#include "ipc/command.h"

namespace vyx::commands {

ipc::Answer session_state_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer vault_registration_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer net_status_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer activity_ping_body(ipc::CommandContext& ctx, const ipc::Args& args);
ipc::Answer lock_configure_body(ipc::CommandContext& ctx, const ipc::Args& args);

Task<ipc::Answer> auth_login_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> auth_logout_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> auth_device_login_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> auth_device_register_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> pin_change_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> vault_clear_device_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> api_call_body(ipc::CommandContext ctx, ipc::Args args);
Task<ipc::Answer> session_lock_body(ipc::CommandContext ctx, ipc::Args args);

// The shape check of api_call's "req": an ApiCallRequest.
std::optional<std::string> api_call_request_shape(const json& value);

}  // namespace vyx::commands
