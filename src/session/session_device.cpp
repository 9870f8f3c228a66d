/*
 * Registers this computer as a device under a PIN, signs in with the stored device credentials and
 * PIN, changes the PIN and forgets the device. Registration and PIN sign-in hold the session's
 * transition lock and record activity first. The device id, token and e-mail are written to and
 * read from the vault. PIN sign-in then reuses parse_login_response and establish_session from
 * e-mail sign-in, and a revocation code in its failure empties the vault. A PIN change travels
 * through session_gate, so the session status decides whether it is sent at all.
 */
#include "session/session_device.h"

#include <algorithm>

#include "log/log.h"
#include "session/session_auth.h"
#include "session/session_gate.h"

namespace vyx {

Task<Result<std::string, ApiError>> auth_device_register(std::shared_ptr<Session> session,
                                                         LockState& lock, std::string pin,
                                                         std::optional<std::string> otp_code,
                                                         std::optional<std::string> name) {
  touch_activity(lock);
  auto transition = co_await session->transitions.lock();
  const SessionStatus status = session_status(*session);
  // Registration needs a signed-in session; Locked and None get the locked error.
  if (status != SessionStatus::PendingEmail && status != SessionStatus::Active) {
    co_return Err(ApiError::locked());
  }
  std::string email;
  {
    std::lock_guard guard(session->mu);
    // The e-mail saved with the device comes from the current user and stays empty when no user is
    // held.
    if (session->inner.user) email = session->inner.user->email;
  }
  json body = {{"pin", std::move(pin)},
               {"name", name ? std::move(*name) : std::string(kDefaultDeviceName)}};
  if (otp_code && !otp_code->empty()) body["otp_code"] = std::move(*otp_code);
  auto reply = co_await post_json(session->net, "/barong/resource/devices", std::move(body),
                                  AUTH_REQUEST_TIMEOUT_MS);
  if (!reply) co_return Err(std::move(reply).error());

  // A reply where either value reads empty is rejected below, before anything reaches the vault.
  DeviceCredentials creds{string_member_or_empty(reply->data, "device_uid"),
                          string_member_or_empty(reply->data, "device_token"), std::move(email)};
  if (creds.uid.empty() || creds.token.empty()) {
    co_return Err(ApiError::bridge("device response without uid/token"));
  }
  // On a failed save, entries written earlier may remain in the store; the error text gains a
  // "vault: " prefix.
  if (auto saved = session->vault->save(creds); !saved) {
    co_return Err(ApiError::bridge("vault: " + saved.error()));
  }
  VYX_INFO(log::target::session, "cihaz kaydedildi", log::display("device_uid", creds.uid),
           log::quoted("backend", session->vault->backend_name()));
  emit_session_changed(*session);
  // Only the device uid is returned, as compact JSON; the token never leaves this function.
  co_return to_compact(json{{"deviceUid", creds.uid}});
}

Task<Result<std::string, ApiError>> auth_device_login(std::shared_ptr<Session> session,
                                                      LockState& lock, std::string pin) {
  touch_activity(lock);
  auto transition = co_await session->transitions.lock();
  auto creds = session->vault->load();
  // With nothing stored, the call fails as a 401 with invalid_params before any request or any
  // reset of the stream and client.
  if (!creds) {
    co_return Err(ApiError::with_code(ApiError::http(401, std::nullopt, std::nullopt),
                                      "identity.session.device.invalid_params"));
  }
  stop_ws(*session->ws_stop);
  reset_client(*session->net);
  json body = {{"device_uid", creds->uid}, {"device_token", creds->token}, {"pin", std::move(pin)}};
  // The loaded token is dropped as soon as the body holds it.
  creds.reset();
  auto reply = co_await post_json(session->net, "/barong/identity/sessions/device", std::move(body),
                                  AUTH_REQUEST_TIMEOUT_MS);
  if (!reply) {
    const ApiError& error = reply.error();
    // Only the first code is checked. For example, ["identity.session.deleted"] clears the vault,
    // but the same code in second place does not.
    if (!error.codes.empty() &&
        std::find(DEVICE_REVOCATION_CODES.begin(), DEVICE_REVOCATION_CODES.end(),
                  error.codes.front()) != DEVICE_REVOCATION_CODES.end()) {
      VYX_WARN(log::target::session, "cihaz kaydı sunucuda geçersiz → vault temizlendi",
               log::quoted("code", error.codes.front()));
      session->vault->clear();
      emit_session_changed(*session);
    }
    co_return Err(std::move(reply).error());
  }
  auto login = parse_login_response(reply->data);
  if (!login) co_return Err(std::move(login).error());
  VYX_INFO(log::target::session, "PIN girişi", log::display("uid", login->user.uid));
  // The user returned by establish_session is serialized to the JSON text the caller receives.
  co_return serialize_session_user(establish_session(*session, login.value()));
}

// Unlike the sign-ins, this takes no transition lock and records no activity. The device uid from
// the vault forms the path, and a 401 from the gate may end the session.
Task<Result<void, ApiError>> pin_change(std::shared_ptr<Session> session, std::string old_pin,
                                        std::string new_pin) {
  auto creds = session->vault->load();
  if (!creds) {
    co_return Err(ApiError::with_code(ApiError::http(404, std::nullopt, std::nullopt),
                                      "resource.device.not_found"));
  }
  ApiCallRequest req;
  req.method = "PUT";
  req.path = "/barong/resource/devices/" + creds->uid + "/pin";
  req.body = ApiBodyJson{json{{"old_pin", std::move(old_pin)}, {"new_pin", std::move(new_pin)}}};
  req.timeout_ms = AUTH_REQUEST_TIMEOUT_MS;
  creds.reset();
  auto result = co_await session_gate(session, req);
  if (!result) co_return Err(std::move(result).error());
  co_return Result<void, ApiError>{};
}

void vault_clear_device(Session& session) {
  session.vault->clear();
  {
    std::lock_guard lock(session.mu);
    // Only a Locked status falls back to None, since the device needed to unlock it is gone;
    // PendingEmail and Active are left as they are.
    if (session.inner.status == SessionStatus::Locked) session.inner.status = SessionStatus::None;
  }
  emit_session_changed(session);
}

std::string vault_registration(Session& session) {
  auto creds = session.vault->load();
  // Answers the literal text "null" when no usable credentials are stored.
  if (!creds) return "null";
  ordered_json v;
  v["deviceUid"] = creds->uid;
  v["email"] = creds->email;
  return to_compact(v);
}

}  // namespace vyx
