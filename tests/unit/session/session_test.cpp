/*
 * Unit tests for the session layer: the state snapshot that pages receive, the change event,
 * login-response parsing, the stream URL, cookie extraction, and the vault and device commands.
 * Most tests drive a TestApp through invoke with a command name, optional arguments and an
 * optional window label, then compare the exact compact JSON text. Two helpers set state directly.
 * One writes the session status and user under the session mutex, and the other puts the three
 * device entries into the fake vault. Several tests build on their own earlier steps, so the order
 * of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "log/log_testing.h"
#include "session/session.h"
#include "session/session_auth.h"
#include "session/session_device.h"
#include "support/test_app.h"

namespace vyx {
namespace {

// Writes status and user straight into the session under its mutex, skipping any sign-in flow. The
// user's fields serialize as uid, email, state, level, otp, role, so here the state is "active",
// the level 1, otp false and the role empty.
void sign_in_locally(testing::TestApp& t, SessionStatus status, std::string uid = "U1",
                     std::string email = "a@b.c") {
  std::lock_guard lock(t.session().mu);
  t.session().inner.status = status;
  t.session().inner.user = SessionUser{uid, email, "active", 1, false, ""};
}

// Stores a full device registration (id, token, email) in the fake vault, which is what
// session_state reports as deviceRegistered true.
void register_device(testing::TestApp& t) {
  t.vault->set_entry("device_uid", "D1");
  t.vault->set_entry("device_token", "secret-token");
  t.vault->set_entry("device_email", "a@b.c");
}

TEST(SessionState, SnapshotsAsThePageSeesThem) {
  testing::TestApp t;
  // With no user set, uid and email are left out of the snapshot entirely rather than sent empty.
  EXPECT_EQ(t.invoke("session_state", json::object(), "tray")->text,
            R"({"status":"none","deviceRegistered":false,"bioUnlock":false})");
  register_device(t);
  EXPECT_EQ(t.invoke("session_state")->text,
            R"({"status":"none","deviceRegistered":true,"bioUnlock":false})");
  sign_in_locally(t, SessionStatus::Active);
  EXPECT_EQ(
      t.invoke("session_state")->text,
      R"({"status":"active","uid":"U1","email":"a@b.c","deviceRegistered":true,"bioUnlock":false})");
  // An unreadable store counts as no device.
  t.vault->store().fail_reads("store locked");
  // The failing store leaves status and user untouched; only deviceRegistered flips back to false.
  EXPECT_EQ(
      t.invoke("session_state")->text,
      R"({"status":"active","uid":"U1","email":"a@b.c","deviceRegistered":false,"bioUnlock":false})");
}

TEST(SessionState, EveryChangeLogsThenSendsOneEvent) {
  testing::TestApp t;
  log::CaptureLogs logs;
  sign_in_locally(t, SessionStatus::PendingEmail);
  // The log line uses the enum name (PendingEmail) while the event payload uses the snake-case
  // form (pending_email).
  emit_session_changed(t.session());
  EXPECT_EQ(logs.entries(),
            (std::vector<std::string>{" INFO vyx_wallet_desktop_lib::session: session:changed "
                                      "status=PendingEmail device=false"}));
  const auto events = t.platform.events_named("session:changed");
  ASSERT_EQ(events.size(), 1u);
  // No label means the event is broadcast to every window rather than sent to one.
  EXPECT_EQ(events[0].label, std::nullopt);
  EXPECT_EQ(
      events[0].text,
      R"({"status":"pending_email","uid":"U1","email":"a@b.c","deviceRegistered":false,"bioUnlock":false})");
}

TEST(LoginResponse, KeyRules) {
  struct Case {
    const char* data;
    const char* user;  // nullptr: refused
    std::optional<std::string> csrf;
  };
  // Each case pairs raw data with the serialized user it should yield and the CSRF token, or
  // nullptr for a refusal. Level takes only integers that fit a signed 64-bit value: 1.5, the
  // string "3" and 2^64-1 all become 0, while both int64 extremes pass through. Wrong-typed fields
  // fall back to defaults (email 5 becomes "", otp "yes" becomes false, csrf_token 7 becomes no
  // token). An empty csrf_token string is kept as present and empty.
  const Case cases[] = {
      {R"({"uid":"U","state":"pending","level":-1,"csrf_token":""})",
       R"({"uid":"U","email":"","state":"pending","level":-1,"otp":false,"role":""})", ""},
      {R"({"uid":"U","email":"e","role":"member","level":3,"otp":true,"csrf_token":"tok"})",
       R"({"uid":"U","email":"e","state":"","level":3,"otp":true,"role":"member"})", "tok"},
      {R"({"uid":"U","level":1.5})",
       R"({"uid":"U","email":"","state":"","level":0,"otp":false,"role":""})",
       {}},
      {R"({"uid":"U","level":"3"})",
       R"({"uid":"U","email":"","state":"","level":0,"otp":false,"role":""})",
       {}},
      {R"({"uid":"U","level":18446744073709551615})",
       R"({"uid":"U","email":"","state":"","level":0,"otp":false,"role":""})",
       {}},
      {R"({"uid":"U","level":9223372036854775807,"email":5,"otp":"yes","csrf_token":7})",
       R"({"uid":"U","email":"","state":"","level":9223372036854775807,"otp":false,"role":""})",
       {}},
      {R"({"uid":"U","level":-9223372036854775808})",
       R"({"uid":"U","email":"","state":"","level":-9223372036854775808,"otp":false,"role":""})",
       {}},
      {R"({"uid":""})", nullptr, {}},
      {R"({"uid":5})", nullptr, {}},
      {R"({"email":"e"})", nullptr, {}},
      {R"(["uid"])", nullptr, {}},
      {R"("text")", nullptr, {}},
  };
  for (const auto& c : cases) {
    auto r = parse_login_response(json::parse(c.data));
    // Every refusal gets the same bridge error with no codes, whether uid is missing, empty or not
    // a string, or the data is not an object.
    if (!c.user) {
      ASSERT_FALSE(r.ok()) << c.data;
      EXPECT_EQ(to_compact(api_error_to_value(r.error())),
                R"({"codes":[],"kind":"bridge","message":"login response without uid"})");
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.data;
    EXPECT_EQ(serialize_session_user(r->user), c.user) << c.data;
    EXPECT_EQ(r->csrf_token, c.csrf) << c.data;
  }
}

TEST(StreamUrl, FollowsTheOriginNotTheBasePath) {
  const auto url = [](const char* origin, const char* uid) {
    return stream_url(boost::urls::parse_absolute_uri(origin).value(), uid);
  };
  // The path is fixed and ignores any base path of the API URL. Only the scheme, host and port
  // come from the origin, with https mapped to wss and http to ws, and a port appears only when
  // the origin has one.
  const std::string q = "/api/v2/ranger/private/?stream=balances&stream=deposit_address";
  EXPECT_EQ(url("https://api.example.com:8443", "Ab12"),
            "wss://api.example.com:8443" + q + "&stream=private.Ab12.inbox");
  EXPECT_EQ(url("https://api.example.com", "Ab12"),
            "wss://api.example.com" + q + "&stream=private.Ab12.inbox");
  EXPECT_EQ(url("http://127.0.0.1:3000", "U1"),
            "ws://127.0.0.1:3000" + q + "&stream=private.U1.inbox");
  // Only ASCII letters and digits make an inbox stream.
  EXPECT_EQ(url("http://h:3000", "a-b"), "ws://h:3000" + q);
  EXPECT_EQ(url("http://h:3000", "ç"), "ws://h:3000" + q);
  // An empty uid also leaves the inbox stream off.
  EXPECT_EQ(url("http://h:3000", ""), "ws://h:3000" + q);
}

TEST(SessionCookie, TakesTheTrimmedSessionPiece) {
  // The session piece is found among the semicolon-separated parts and returned with its
  // surrounding blanks trimmed. The name matches as a prefix of a whole part, so a part that
  // merely continues the name (the X case) is still taken, while one with a leading extra
  // character is not.
  EXPECT_EQ(session_cookie_from_header("a=1; _barong_session=xyz ; b=2"), "_barong_session=xyz");
  EXPECT_EQ(session_cookie_from_header("_barong_session=v"), "_barong_session=v");
  EXPECT_EQ(session_cookie_from_header("_barong_sessionX"), "_barong_sessionX");
  EXPECT_EQ(session_cookie_from_header("a=1; b=2"), std::nullopt);
  EXPECT_EQ(session_cookie_from_header("x_barong_session=v"), std::nullopt);
  // A control byte or any non-ASCII byte in the piece refuses the whole cookie instead of being
  // stripped.
  EXPECT_EQ(session_cookie_from_header("_barong_session=v\x01"), std::nullopt);
  EXPECT_EQ(session_cookie_from_header("_barong_session=\xc3\xa7"), std::nullopt);
}

TEST(VaultCommands, ClearDeviceAndRegistration) {
  testing::TestApp t;
  register_device(t);
  EXPECT_EQ(t.invoke("vault_registration", json::object(), "tray")->text,
            R"({"deviceUid":"D1","email":"a@b.c"})");

  // Clearing the device while Locked drops the status to none but keeps the stored user, so uid
  // and email still appear afterwards.
  sign_in_locally(t, SessionStatus::Locked);
  EXPECT_EQ(t.invoke("vault_clear_device")->text, "null");
  EXPECT_EQ(
      t.invoke("session_state")->text,
      R"({"status":"none","uid":"U1","email":"a@b.c","deviceRegistered":false,"bioUnlock":false})");
  EXPECT_EQ(t.invoke("vault_registration")->text, "null");

  sign_in_locally(t, SessionStatus::Active);
  // Events are cleared first so that only the clear's own event is counted. While Active, the
  // status is kept and exactly one session:changed event goes out.
  t.platform.clear_events();
  EXPECT_EQ(t.invoke("vault_clear_device")->text, "null");
  EXPECT_EQ(t.platform.events_named("session:changed").size(), 1u);
  EXPECT_EQ(session_status(t.session()), SessionStatus::Active);
  // The tray window may read the registration but may not clear it; the command answers with an
  // error value instead.
  EXPECT_EQ(t.invoke("vault_clear_device", json::object(), "tray")->value["message"],
            "forbidden window");
}

// With no device stored, both device commands fail locally with HTTP-shaped errors: 401 with a
// device code for login, and 404 with not_found for a PIN change.
TEST(DeviceCommands, LocalRefusalsSendNothing) {
  testing::TestApp t;
  // No device stored.
  EXPECT_EQ(
      to_compact(t.invoke("auth_device_login", {{"pin", "1234"}})->value),
      R"({"codes":["identity.session.device.invalid_params"],"kind":"http","message":"http 401","status":401})");
  EXPECT_EQ(
      to_compact(t.invoke("pin_change", {{"oldPin", "1"}, {"newPin", "2"}})->value),
      R"({"codes":["resource.device.not_found"],"kind":"http","message":"http 404","status":404})");
  // Registration outside a signed-in session.
  for (auto status : {SessionStatus::None, SessionStatus::Locked}) {
    // Locked counts as outside a signed-in session, just like None.
    sign_in_locally(t, status);
    EXPECT_EQ(to_compact(t.invoke("auth_device_register", {{"pin", "1234"}})->value),
              R"({"codes":[],"kind":"locked","message":"session locked"})");
  }
  // A PIN change while nobody is signed in is refused by the gate.
  register_device(t);
  sign_in_locally(t, SessionStatus::None);
  log::CaptureLogs logs;
  // The refusal log carries the device path built from the stored id D1 and the enum name of the
  // status.
  EXPECT_EQ(t.invoke("pin_change", {{"oldPin", "1"}, {"newPin", "2"}})->value["kind"], "locked");
  EXPECT_TRUE(logs.contains(
      "api_call oturum kapısında reddedildi path=/barong/resource/devices/D1/pin status=None"));
}

}  // namespace
}  // namespace vyx
