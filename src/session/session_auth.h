// Sign-in with e-mail and password, sign-out, and the steps the PIN sign-in shares with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/api_error.h"
#include "base/json_util.h"
#include "base/result.h"
#include "net/executor.h"
#include "runtime/runtime.h"
#include "session/lock.h"
#include "session/session.h"

namespace vyx {

inline constexpr std::uint64_t AUTH_REQUEST_TIMEOUT_MS = 15'000;
inline constexpr std::uint64_t DELETE_SESSION_TIMEOUT_MS = 3'000;

struct LoginResponse {
  SessionUser user;
  std::optional<std::string> csrf_token;
};

// POSTs a JSON object straight to the executor (no session gate).
Task<Result<ApiReply, ApiError>> post_json(std::shared_ptr<NetState> net, std::string path,
                                           json body, std::uint64_t timeout_ms);
Result<LoginResponse, ApiError> parse_login_response(const json& data);
// Stores the token, sets the status and user, announces it, and starts the private stream when
// the jar holds the session cookie for the API origin.
SessionUser establish_session(Session& session, const LoginResponse& login);
// {"uid","email","state","level","otp","role"}
std::string serialize_session_user(const SessionUser& user);
// The private stream URL for the API origin and the user's id.
std::string stream_url(const boost::urls::url_view& origin, std::string_view uid);
// The "_barong_session=..." piece of a Cookie header, when there is a usable one.
std::optional<std::string> session_cookie_from_header(std::string_view header);
// Best-effort DELETE of the server session, only while a CSRF token is held.
Task<void> delete_server_session(Session& session);

Task<Result<SessionUser, ApiError>> auth_login(std::shared_ptr<Session> session, LockState& lock,
                                               std::string email, std::string password,
                                               std::optional<std::string> otp_code);
Task<void> auth_logout(std::shared_ptr<Session> session, std::optional<std::string> reason);

}  // namespace vyx
