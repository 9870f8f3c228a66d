// Registering this computer as a device under a PIN, PIN sign-in, PIN change, forgetting the
// device.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/api_error.h"
#include "base/result.h"
#include "runtime/runtime.h"
#include "session/lock.h"
#include "session/session.h"

namespace vyx {

inline constexpr std::array<std::string_view, 3> DEVICE_REVOCATION_CODES = {
    "identity.session.device.revoked", "identity.session.device.invalid_params",
    "identity.session.deleted"};
inline constexpr std::string_view kDefaultDeviceName = "VYX Wallet Desktop";

// Answers {"deviceUid": id}.
Task<Result<std::string, ApiError>> auth_device_register(std::shared_ptr<Session> session,
                                                         LockState& lock, std::string pin,
                                                         std::optional<std::string> otp_code,
                                                         std::optional<std::string> name);
// Answers the signed-in user's JSON text.
Task<Result<std::string, ApiError>> auth_device_login(std::shared_ptr<Session> session,
                                                      LockState& lock, std::string pin);
Task<Result<void, ApiError>> pin_change(std::shared_ptr<Session> session, std::string old_pin,
                                        std::string new_pin);
void vault_clear_device(Session& session);
// {"deviceUid","email"} of the stored device, or null.
std::string vault_registration(Session& session);

}  // namespace vyx
