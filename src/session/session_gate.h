// The page's road to the exchange's REST API: the session gate and its 401 rules.
#pragma once

#include "app/api_error.h"
#include "base/result.h"
#include "net/executor.h"
#include "runtime/runtime.h"
#include "session/conn.h"
#include "session/lock.h"
#include "session/session.h"

namespace vyx {

// Refuses what the session's status does not allow, sends the rest, and ends the session on a
// 401 that means the server no longer accepts it. Never alters the result it passes on.
Task<Result<ApiReply, ApiError>> session_gate(std::shared_ptr<Session> session,
                                              const ApiCallRequest& req);

// Records the activity, runs the gate and feeds the outcome to the connectivity record.
Task<Result<ApiReply, ApiError>> api_call(std::shared_ptr<Session> session, LockState& lock,
                                          ConnectivityRecord& conn, ApiCallRequest req);

}  // namespace vyx
