/*
 * Signs a user in with e-mail and password, signs out, and supplies the steps that PIN sign-in
 * reuses. A sign-in posts its body through post_json, parses the reply with parse_login_response,
 * and hands the result to establish_session. establish_session stores the CSRF token, records the
 * status and user under session.mu, counts the sign-in and announces the change. It then starts
 * the private stream, but only when the cookie jar holds the session cookie for the API origin.
 * auth_login and auth_logout each hold session->transitions for their whole run, so they never
 * interleave with other holders of that lock.
 */
#include "session/session_auth.h"

#include <algorithm>
#include <limits>

#include "app/app.h"
#include "log/log.h"
#include "net/http_engine.h"

namespace vyx {

namespace {

// Matched as a prefix of each trimmed Cookie piece, so the piece returned keeps its "=value" part.
constexpr std::string_view kSessionCookie = "_barong_session";

// Empty text passes. Only tab and printable ASCII are accepted, so a CR, LF, other control byte or
// any byte of 0x80 or above rejects the whole header.
bool is_header_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

// Empty text is false, so an empty uid never gets an inbox stream.
bool is_ascii_alnum(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Strips the six ASCII whitespace characters from both ends; text made only of them becomes empty.
std::string_view trim_ascii_space(std::string_view s) {
  const auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Task<Result<ApiReply, ApiError>> post_json(std::shared_ptr<NetState> net, std::string path,
                                           json body, std::uint64_t timeout_ms) {
  ApiCallRequest req;
  req.method = "POST";
  req.path = std::move(path);
  req.body = ApiBodyJson{std::move(body)};
  req.timeout_ms = timeout_ms;
  // A failed send is returned just like a reply, but only after leave_engine has run.
  auto reply = co_await send_api_request(std::move(net), req);
  // What callers do next reads and writes the credential store, which blocks.
  co_await leave_engine();
  co_return reply;
}

Result<LoginResponse, ApiError> parse_login_response(const json& data) {
  // A reply that is not an object is read against this empty object, so it ends in the missing-uid
  // error below.
  static const json empty = json::object();
  const json& d = data.is_object() ? data : empty;
  auto uid = d.find("uid");
  // The uid must be a non-empty string; every other field is optional.
  if (uid == d.end() || !uid->is_string() || uid->get_ref<const std::string&>().empty()) {
    return Err(ApiError::bridge("login response without uid"));
  }
  LoginResponse r;
  r.user.uid = uid->get<std::string>();
  r.user.email = string_member_or_empty(d, "email");
  r.user.state = string_member_or_empty(d, "state");
  r.user.role = string_member_or_empty(d, "role");
  // Signed integers are kept as they are. Unsigned ones are kept only up to INT64_MAX:
  // 9223372036854775807 is kept, 9223372036854775808 is skipped. Floats and other types leave
  // level at its default.
  if (auto level = d.find("level"); level != d.end() && level->is_number_integer()) {
    if (!level->is_number_unsigned()) {
      r.user.level = level->get<std::int64_t>();
    } else if (level->get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      r.user.level = static_cast<std::int64_t>(level->get<std::uint64_t>());
    }
  }
  if (auto otp = d.find("otp"); otp != d.end() && otp->is_boolean()) r.user.otp = otp->get<bool>();
  // An empty string is still taken here; establish_session treats an empty token as no token.
  if (auto csrf = d.find("csrf_token"); csrf != d.end() && csrf->is_string()) {
    r.csrf_token = csrf->get<std::string>();
  }
  return r;
}

std::string serialize_session_user(const SessionUser& user) {
  ordered_json v;
  v["uid"] = user.uid;
  v["email"] = user.email;
  v["state"] = user.state;
  v["level"] = user.level;
  v["otp"] = user.otp;
  v["role"] = user.role;
  return to_compact(v);
}

// Walks the ';'-separated pieces left to right and returns the first trimmed piece that starts
// with the cookie name. For example, "a=1; _barong_session=xyz; b=2" gives "_barong_session=xyz".
std::optional<std::string> session_cookie_from_header(std::string_view header) {
  if (!is_header_text(header)) return std::nullopt;
  while (true) {
    const std::size_t semi = header.find(';');
    const std::string_view piece = trim_ascii_space(header.substr(0, semi));
    if (piece.size() >= kSessionCookie.size() && piece.starts_with(kSessionCookie)) {
      return std::string(piece);
    }
    if (semi == std::string_view::npos) return std::nullopt;
    // Steps past the ';'. A header with no further ';' has already returned at the check above.
    header.remove_prefix(semi + 1);
  }
}

std::string stream_url(const boost::urls::url_view& origin, std::string_view uid) {
  // Only "https" maps to "wss"; every other scheme gets "ws".
  std::string url = origin.scheme() == "https" ? "wss" : "ws";
  url += "://";
  // An empty host falls back to localhost, and the port is copied only when the origin names one.
  url +=
      origin.encoded_host().empty() ? std::string("localhost") : std::string(origin.encoded_host());
  if (origin.has_port()) {
    url += ":";
    url += origin.port();
  }
  url += "/api/v2/ranger/private/?stream=balances&stream=deposit_address";
  // A uid that is not plain ASCII alphanumeric gets only the balances and deposit-address streams.
  if (is_ascii_alnum(uid)) {
    url += "&stream=private.";
    url += uid;
    url += ".inbox";
  }
  return url;
}

SessionUser establish_session(Session& session, const LoginResponse& login) {
  NetState& net = *session.net;
  // An empty token clears the stored one, the same as an absent token.
  if (login.csrf_token && !login.csrf_token->empty()) {
    net.csrf_token.set(*login.csrf_token);
  } else {
    net.csrf_token.set(std::nullopt);
  }
  {
    std::lock_guard lock(session.mu);
    // Only the exact state "pending" maps to PendingEmail; any other text, including empty, maps
    // to Active.
    session.inner.status =
        login.user.state == "pending" ? SessionStatus::PendingEmail : SessionStatus::Active;
    session.inner.user = login.user;
    // session_gate compares this counter to spot a sign-in made while one of its requests was in
    // flight.
    ++session.inner.sign_ins;
  }
  // The change is announced before the cookie check, so listeners hear of the session even when no
  // stream starts.
  emit_session_changed(session);

  std::optional<std::string> cookie;
  if (auto header = cookie_header_for(net, net.origin)) {
    cookie = session_cookie_from_header(*header);
  }
  // Without the cookie the session stays established and the user is still returned; only the
  // stream is skipped.
  if (!cookie) {
    VYX_WARN(log::target::session, "oturum çerezi kavanozda yok; WS başlatılmadı");
    return login.user;
  }
  std::string uid;
  {
    std::lock_guard lock(session.mu);
    if (session.inner.user) uid = session.inner.user->uid;
  }
  // The previous stream is told to stop before the new sender replaces it in ws_stop.
  stop_ws(*session.ws_stop);
  auto [sender, receiver] = make_stop_signal(session.app->runtime().executor());
  put_ws_stop(*session.ws_stop, std::move(sender));
  // When start_stream is unset, the sender is still stored and the receiver is dropped.
  if (session.start_stream) {
    session.start_stream(StreamStart{stream_url(net.origin, uid), std::move(*cookie),
                                     net.user_agent, std::move(receiver)});
  }
  return login.user;
}

Task<void> delete_server_session(Session& session) {
  // Without a CSRF token no request is made. A failed request is only logged, and the caller
  // carries on either way.
  if (!session.net->csrf_token.get()) co_return;
  ApiCallRequest req;
  req.method = "DELETE";
  req.path = "/barong/identity/sessions";
  req.timeout_ms = DELETE_SESSION_TIMEOUT_MS;
  auto result = co_await send_api_request(session.net, req);
  // Sign-out and lock go on to the credential store, which blocks.
  co_await leave_engine();
  if (!result) {
    VYX_DEBUG(log::target::session, "DELETE sessions (en iyi çaba)",
              log::display("error", short_text(result.error())));
  }
}

// The old stream is stopped and the client reset before the new credentials go out. A failed post
// or parse returns its error without touching the session status or user.
Task<Result<SessionUser, ApiError>> auth_login(std::shared_ptr<Session> session, LockState& lock,
                                               std::string email, std::string password,
                                               std::optional<std::string> otp_code) {
  touch_activity(lock);
  auto transition = co_await session->transitions.lock();
  stop_ws(*session->ws_stop);
  reset_client(*session->net);
  json body = {{"email", std::move(email)}, {"password", std::move(password)}};
  // An empty OTP code is left out of the body, the same as an absent one.
  if (otp_code && !otp_code->empty()) body["otp_code"] = std::move(*otp_code);
  auto reply = co_await post_json(session->net, "/barong/identity/sessions", std::move(body),
                                  AUTH_REQUEST_TIMEOUT_MS);
  if (!reply) co_return Err(std::move(reply).error());
  auto login = parse_login_response(reply->data);
  if (!login) co_return Err(std::move(login).error());
  VYX_INFO(log::target::session, "giriş", log::display("uid", login->user.uid),
           log::display("state", login->user.state));
  co_return establish_session(*session, login.value());
}

// The reason defaults to "user". The server session is deleted while the CSRF token is still held,
// before reset_client. After that the status and user are cleared, and the change is announced
// last.
Task<void> auth_logout(std::shared_ptr<Session> session, std::optional<std::string> reason) {
  const std::string why = reason.value_or("user");
  auto transition = co_await session->transitions.lock();
  VYX_INFO(log::target::session, "çıkış", log::quoted("reason", why));
  stop_ws(*session->ws_stop);
  co_await delete_server_session(*session);
  reset_client(*session->net);
  {
    std::lock_guard lock(session->mu);
    session->inner.status = SessionStatus::None;
    session->inner.user.reset();
  }
  emit_session_changed(*session);
}

}  // namespace vyx
