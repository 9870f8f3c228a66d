// Sign-in, sign-out, device, PIN and the session gate against the fake exchange.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "log/log_testing.h"
#include "session/session.h"
#include "session/session_auth.h"
#include "support/fake_exchange.h"
#include "support/poll.h"
#include "support/test_app.h"

namespace vyx::testing {
namespace {

// The sign-in answer most tests script. The auth_login reply checked below is this object without
// csrf_token, so the token never reaches the caller.
constexpr const char* kLoginJson =
    R"({"uid":"ID123","email":"user@example.com","state":"active","level":3,"otp":true,"role":"member","csrf_token":"csrf-secret-1"})";

// One FakeExchange serves every test in the suite: it is created once in SetUpTestSuite and
// deleted in TearDownTestSuite. Each test builds its own TestApp aimed at the fake's API base and
// starts by resetting the fake, so scripts and recorded requests from earlier tests do not carry
// over.
class SessionFlow : public ::testing::Test {
 protected:
  // fake_ is static and outlives each fixture, so anything a test scripts stays until the next
  // reset().
  static void SetUpTestSuite() { fake_ = new FakeExchange(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  // The initializer list runs before the body's reset(). This is safe because SetUpTestSuite has
  // already created fake_ before any fixture is constructed.
  SessionFlow() : t(fake().api_base()) { fake().reset(); }
  // The credential store blocks: no flow may reach it from the HTTP engine's thread, nor take
  // the session's lock there, which others hold while they read the store.
  void TearDown() override {
    // These counters must stay at zero for the whole test. A single store call or lock taken on
    // the engine thread fails the test even if every reply was right.
    EXPECT_EQ(t.vault->engine_thread_calls(), 0);
    EXPECT_EQ(t.session().mu.engine_thread_locks(), 0);
  }

  // Dereferences fake_ without a check, so it is valid only between SetUpTestSuite and
  // TearDownTestSuite.
  FakeExchange& fake() { return *fake_; }

  // The default cookie has Path=/, which makes it the session cookie. An empty list scripts a
  // sign-in whose answer sets no cookie, so no stream starts.
  void script_login(const char* body = kLoginJson, std::vector<std::string> cookies = {
                                                       "_barong_session=cookie-secret-1; Path=/"}) {
    FakeAnswer a = FakeAnswer::json(200, body);
    a.set_cookies = std::move(cookies);
    fake().script("POST", "/barong/identity/sessions", a);
  }
  // extra is merged in with update(), so a key in extra replaces the default email or password.
  // The result of invoke is dereferenced directly, so the call must produce a reply.
  Reply login(json extra = json::object()) {
    json args = {{"email", "user@example.com"}, {"password", "pass-secret-1"}};
    args.update(extra);
    return *t.invoke("auth_login", args);
  }
  // Builds the full request path by putting FakeExchange::kApiPrefix in front of the given one, so
  // callers pass paths without the prefix. Returns copies in the order the fake recorded them.
  std::vector<RecordedRequest> requests_to(std::string_view path) {
    std::vector<RecordedRequest> out;
    for (auto& r : fake().requests()) {
      if (r.path == std::string(FakeExchange::kApiPrefix) + std::string(path)) out.push_back(r);
    }
    return out;
  }
  // Returns the raw JSON text of session_state. Tests compare it with string literals, so both key
  // order and the keys that are left out matter.
  std::string state() { return t.invoke("session_state")->text; }
  // Event names in the order the platform recorded them; cleared only by clear_events().
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (auto& e : t.platform.events()) out.push_back(e.event);
    return out;
  }

  // Rebuilt for each test, so vault entries, events and session state start fresh while the fake
  // is shared.
  TestApp t;

 private:
  // Inline static so the pointer needs no separate definition.
  static inline FakeExchange* fake_ = nullptr;
};

// A successful sign-in sets the session, emits exactly one change event, starts one private stream
// and arms the next non-GET request with the token and cookie.
TEST_F(SessionFlow, LoginEstablishesTheSessionAndStartsTheStream) {
  script_login();
  const Reply r = login();
  ASSERT_TRUE(r.ok) << to_compact(r.value);
  EXPECT_EQ(
      r.text,
      R"({"uid":"ID123","email":"user@example.com","state":"active","level":3,"otp":true,"role":"member"})");
  EXPECT_EQ(
      state(),
      R"({"status":"active","uid":"ID123","email":"user@example.com","deviceRegistered":false,"bioUnlock":false})");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"session:changed"}));

  const auto sent = requests_to("/barong/identity/sessions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body),
            json::parse(R"({"email":"user@example.com","password":"pass-secret-1"})"));
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");

  // The stream URL ends with the private inbox stream built from the uid in the answer.
  const auto streams = t.stream_starts();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].url, "ws://127.0.0.1:" + std::to_string(fake().port()) +
                                "/api/v2/ranger/private/?stream=balances&stream=deposit_address"
                                "&stream=private.ID123.inbox");
  // Only name=value is passed on; the cookie's Path attribute is dropped.
  EXPECT_EQ(streams[0].cookie, "_barong_session=cookie-secret-1");
  EXPECT_EQ(streams[0].user_agent, "VYXWallet-Desktop (Windows NT 10.0)");

  // The token and the cookie go with the next request that is not a GET.
  fake().script("POST", "/peatio/account/withdraws", FakeAnswer::json(201, "{}"));
  // The method is given in lower case here and the call still succeeds.
  ASSERT_TRUE(
      t.invoke("api_call", {{"req", {{"method", "post"}, {"path", "/peatio/account/withdraws"}}}})
          ->ok);
  const auto w = requests_to("/peatio/account/withdraws");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].header("X-CSRF-Token"), "csrf-secret-1");
  EXPECT_EQ(w[0].cookies.at("_barong_session"), "cookie-secret-1");
}

// A null otpCode and an empty one both leave otp_code out of the body; a non-empty one is sent as
// given. Each round resets the fake, so at(0) is that round's request.
TEST_F(SessionFlow, OtpCodeIsSentOnlyWhenNotEmpty) {
  script_login();
  for (json otp : {json(nullptr), json("")}) {
    fake().reset();
    script_login();
    ASSERT_TRUE(login({{"otpCode", otp}}).ok);
    EXPECT_FALSE(
        json::parse(requests_to("/barong/identity/sessions").at(0).body).contains("otp_code"));
  }
  fake().reset();
  script_login();
  ASSERT_TRUE(login({{"otpCode", "123456"}}).ok);
  EXPECT_EQ(json::parse(requests_to("/barong/identity/sessions").at(0).body)["otp_code"], "123456");
}

// A pending account whose answer has no cookie and an empty token: the status becomes
// PendingEmail, no stream starts and a warning is logged.
TEST_F(SessionFlow, PendingStateAndMissingCookie) {
  script_login(R"({"uid":"a-b","state":"pending","csrf_token":""})", {});
  log::CaptureLogs logs;
  ASSERT_TRUE(login().ok);
  EXPECT_EQ(session_status(t.session()), SessionStatus::PendingEmail);
  EXPECT_TRUE(t.stream_starts().empty());
  EXPECT_TRUE(logs.contains(
      " WARN vyx_wallet_desktop_lib::session: oturum çerezi kavanozda yok; WS başlatılmadı\n"));
  // An empty token is no token.
  EXPECT_FALSE(t.session().net->csrf_token.get());
}

// A cookie with the session name but a narrower path does not count, so no stream is started.
TEST_F(SessionFlow, CookieOnAnotherPathIsNotTheSessionCookie) {
  script_login(kLoginJson, {"_barong_session=v; Path=/api/v2/barong"});
  ASSERT_TRUE(login().ok);
  EXPECT_TRUE(t.stream_starts().empty());
}

// A refused sign-in keeps the session Active and emits nothing. The client is still changed: its
// token is dropped and its cookie jar takes the refused answer's cookie.
TEST_F(SessionFlow, FailedLoginChangesNothingButTheClient) {
  script_login();
  ASSERT_TRUE(login().ok);
  t.platform.clear_events();
  FakeAnswer refused = FakeAnswer::json(401, R"({"errors":["identity.session.missing_otp"]})");
  refused.set_cookies = {"other=1; Path=/"};
  fake().script("POST", "/barong/identity/sessions", refused);
  const Reply r = login();
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value["codes"], json::array({"identity.session.missing_otp"}));
  EXPECT_EQ(session_status(t.session()), SessionStatus::Active);
  EXPECT_TRUE(t.platform.events().empty());
  EXPECT_FALSE(t.session().net->csrf_token.get());
  // Only the new cookie is sent to the origin, so the earlier session cookie is gone from the jar.
  EXPECT_EQ(cookie_header_for(*t.session().net, t.session().net->origin), "other=1");

  // An answer without a usable uid is a failure as well.
  script_login(R"({"uid":"","csrf_token":"t"})");
  // An empty uid is a failure even though the answer carries a token, and that token is not kept.
  EXPECT_EQ(login().value["message"], "login response without uid");
  EXPECT_FALSE(t.session().net->csrf_token.get());
}

TEST_F(SessionFlow, LogoutDeletesTheServerSessionOnlyWithAToken) {
  script_login();
  ASSERT_TRUE(login().ok);
  fake().script("DELETE", "/barong/identity/sessions", FakeAnswer::json(200, "{}"));
  log::CaptureLogs logs;
  EXPECT_EQ(t.invoke("auth_logout", json::object())->text, "null");
  const auto del = requests_to("/barong/identity/sessions");
  // The first recorded request is the sign-in POST; the second is the logout DELETE, sent with the
  // token and cookie from the sign-in.
  ASSERT_EQ(del.size(), 2u);
  EXPECT_EQ(del[1].method, "DELETE");
  EXPECT_EQ(del[1].header("X-CSRF-Token"), "csrf-secret-1");
  EXPECT_EQ(del[1].cookies.at("_barong_session"), "cookie-secret-1");
  // Once signed out, the uid and email keys are left out of the state rather than set to empty.
  EXPECT_EQ(state(), R"({"status":"none","deviceRegistered":false,"bioUnlock":false})");
  EXPECT_TRUE(logs.contains("INFO vyx_wallet_desktop_lib::session: çıkış reason=\"user\"\n"));

  // Signed out: no token, so no DELETE; an empty reason stays empty.
  fake().reset();
  // The session is already gone, so no token exists and no DELETE is sent. The empty reason is
  // logged as it is, not replaced by the default "user".
  EXPECT_EQ(t.invoke("auth_logout", {{"reason", ""}})->text, "null");
  EXPECT_TRUE(fake().requests().empty());
  EXPECT_TRUE(logs.contains("çıkış reason=\"\"\n"));
}

// A lock still tries the server DELETE. A 500 answer is logged at debug level with its codes
// joined by commas, and the lock goes ahead.
TEST_F(SessionFlow, FailedServerDeletionIsOnlyADebugLine) {
  script_login();
  ASSERT_TRUE(login().ok);
  fake().script("DELETE", "/barong/identity/sessions",
                FakeAnswer::json(500, R"({"errors":["server.down","x"]})"));
  log::CaptureLogs logs;
  EXPECT_EQ(t.invoke("session_lock", json::object())->text, "null");
  EXPECT_TRUE(
      logs.contains("DEBUG vyx_wallet_desktop_lib::session: DELETE sessions (en iyi çaba) "
                    "error=Http 500 [server.down,x]\n"));
  // Unlike a sign-out, a lock keeps the uid in the state.
  EXPECT_EQ(session_status(t.session()), SessionStatus::Locked);
  // The lock keeps the user; the client and the token are gone.
  EXPECT_NE(state().find(R"("uid":"ID123")"), std::string::npos);
  EXPECT_FALSE(t.session().net->csrf_token.get());
  // Unlike the failed sign-in, which kept the refused answer's cookie, the lock empties the jar:
  // no header is produced for the origin.
  EXPECT_EQ(cookie_header_for(*t.session().net, t.session().net->origin), std::nullopt);
}

// Helpers for scripting 401 answers and sending GETs through api_call, with or without
// skipAuthLogout.
class UnauthorizedRules : public SessionFlow {
 protected:
  // codes is pasted in raw as the value of "errors", so callers pass a JSON array literal.
  void answer_401(const char* path, const char* codes) {
    fake().script("GET", path, FakeAnswer::json(401, std::string(R"({"errors":)") + codes + "}"));
  }
  // skip adds skipAuthLogout: true to the request object.
  Reply get(const char* path, bool skip = false) {
    json req = {{"method", "GET"}, {"path", path}};
    if (skip) req["skipAuthLogout"] = true;
    return *t.invoke("api_call", {{"req", req}});
  }
};

// A 401 leaves the session alone in two cases: when skipAuthLogout is set, even with a session
// error code, and on a path that is not subject to logout. The status is still passed back to the
// caller.
TEST_F(UnauthorizedRules, KeptWhenSkippedOrOnANoLogoutPath) {
  script_login();
  ASSERT_TRUE(login().ok);
  t.platform.clear_events();
  answer_401("/peatio/account/balances", R"(["authz.invalid_session"])");
  answer_401("/barong/resource/users/me", R"([])");
  EXPECT_EQ(get("/peatio/account/balances", true).value["status"], 401);
  answer_401("/peatio/public/currencies", R"([])");
  EXPECT_EQ(get("/peatio/public/currencies").value["status"], 401);
  EXPECT_EQ(session_status(t.session()), SessionStatus::Active);
  EXPECT_TRUE(t.platform.events().empty());
}

// While email confirmation is pending, a 401 that carries a jwt decode code keeps PendingEmail and
// emits session:email_pending with an empty object.
TEST_F(UnauthorizedRules, EmailPendingKeepsTheSession) {
  script_login(R"({"uid":"U1","state":"pending","csrf_token":"c"})");
  ASSERT_TRUE(login().ok);
  t.platform.clear_events();
  answer_401("/peatio/account/balances", R"(["authz.invalid","jwt.decode_and_verify"])");
  EXPECT_EQ(get("/peatio/account/balances").value["status"], 401);
  EXPECT_EQ(session_status(t.session()), SessionStatus::PendingEmail);
  ASSERT_EQ(event_names(), (std::vector<std::string>{"session:email_pending"}));
  EXPECT_EQ(t.platform.events()[0].text, "{}");

  // Without a jwt/decode code the same answer ends the session.
  answer_401("/peatio/account/balances", R"(["authz.invalid"])");
  get("/peatio/account/balances");
  // With only the authz code, the status drops to None.
  EXPECT_EQ(session_status(t.session()), SessionStatus::None);
}

// Losing the session locks it when the vault holds a device and signs the user out when it does
// not. session:lost comes before session:changed.
TEST_F(UnauthorizedRules, LossLocksWithADeviceAndSignsOutWithout) {
  script_login();
  ASSERT_TRUE(login().ok);
  t.vault->set_entry("device_uid", "D1");
  t.vault->set_entry("device_token", "device-secret-1");
  t.platform.clear_events();
  log::CaptureLogs logs;
  // The mismatch code is second in the list and still gives ua_mismatch, so every code is checked,
  // not just the first.
  answer_401("/peatio/account/balances", R"(["x","authz.client_session_mismatch"])");
  const Reply r = get("/peatio/account/balances");
  EXPECT_EQ(r.value["status"], 401);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"session:lost", "session:changed"}));
  EXPECT_EQ(t.platform.events()[0].text, R"({"reason":"ua_mismatch"})");
  EXPECT_EQ(
      t.platform.events()[1].text,
      R"({"status":"locked","uid":"ID123","email":"user@example.com","deviceRegistered":true,"bioUnlock":false})");
  EXPECT_TRUE(
      logs.contains(" WARN vyx_wallet_desktop_lib::session: 401 → oturum kaybı "
                    "reason=\"ua_mismatch\" path=/peatio/account/balances\n"));
  // The lock also drops the token.
  EXPECT_FALSE(t.session().net->csrf_token.get());

  // Without a device the user is cleared; a code that only begins with the mismatch text is
  // "unauthorized".
  script_login();
  ASSERT_TRUE(login().ok);
  // Emptying the vault removes the device, so the next loss clears the user instead of locking.
  t.vault->clear();
  t.platform.clear_events();
  // The code only starts with the mismatch text, so it must match exactly to count; this one falls
  // back to "unauthorized".
  answer_401("/peatio/account/balances", R"(["authz.client_session_mismatch.x"])");
  get("/peatio/account/balances");
  EXPECT_EQ(t.platform.events()[0].text, R"({"reason":"unauthorized"})");
  EXPECT_EQ(t.platform.events()[1].text,
            R"({"status":"none","deviceRegistered":false,"bioUnlock":false})");
}

// A 401 whose loss handling blocks in the credential store must not delay the answers to other
// requests that are already in flight.
TEST_F(UnauthorizedRules, ASlowCredentialStoreHoldsUpNoOtherRequest) {
  t.vault->set_entry("device_uid", "D1");
  t.vault->set_entry("device_token", "T1");
  // 60000 ms is the highest timeout, so requests held by the fake do not time out during the test.
  auto call = [&](const char* path) {
    // The longest time-out there is: the server answers when the test lets it.
    return *t.invoke("api_call",
                     {{"req", {{"method", "GET"}, {"path", path}, {"timeoutMs", 60000}}}});
  };
  // The 401 meets a snapshot that holds the session lock while the store hangs, or its own
  // loss step hangs in the store under that lock; the eight others are answered meanwhile.
  for (const bool snapshot_first : {true, false}) {
    SCOPED_TRACE(snapshot_first ? "a snapshot holds the lock" : "the loss step reads the store");
    // Each round resets the fake and signs in again, because the previous round left the session
    // Locked.
    fake().reset();
    script_login();
    ASSERT_TRUE(login().ok);
    // The fake holds this answer until release("lost") is called.
    FakeAnswer lost = FakeAnswer::json(401, R"({"errors":[]})");
    lost.hold = "lost";
    fake().script("GET", "/peatio/account/balances", lost);
    FakeAnswer rows = FakeAnswer::json(200, "[]");
    rows.hold = "rows";
    fake().script("GET", "/peatio/account/transactions", rows);

    // Eight requests and one that the server will answer with a 401, all past the gate.
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      const Reply r = call("/peatio/account/balances");
      EXPECT_TRUE(r.value.is_object() && r.value["status"] == 401) << to_compact(r.value);
    });
    // Sized before any thread starts, so the references each thread captures stay valid. Each
    // thread writes only its own element.
    std::vector<Reply> replies(8);
    // Atomic because eight threads increment it at the same time.
    std::atomic<int> answered{0};
    for (Reply& r : replies) {
      threads.emplace_back([&] {
        r = call("/peatio/account/transactions");
        ++answered;
      });
    }
    // Polled here but asserted only after every thread is joined. Returning early from an ASSERT
    // while threads are still joinable would end the process.
    const bool all_sent = poll_until([&] {
      return requests_to("/peatio/account/balances").size() == 1 &&
             requests_to("/peatio/account/transactions").size() == 8;
    });
    // Baseline count, since earlier calls such as sign-in may already have loaded from the store.
    const int held_before = t.vault->held_loads_started();
    // Waits for exactly one more held load to start, showing that some caller is now blocked in
    // the store.
    auto store_hangs = [&] {
      return poll_until([&] { return t.vault->held_loads_started() == held_before + 1; });
    };
    // Arms the vault so that the next load blocks until release_loads().
    t.vault->hold_loads(1);
    std::optional<std::thread> holder;
    bool in_store = true;
    // In the first order, a session_state snapshot is held in the store before the 401 is
    // released, so the loss step meets a lock that is already taken.
    if (snapshot_first) {
      holder.emplace([&] { (void)state(); });
      in_store = store_hangs();
    }
    fake().release("lost");
    // In the other order, the loss step's own store read is the one that blocks.
    if (!snapshot_first) in_store = store_hangs();
    // The eight answers are released while the store is still blocked; they must all arrive
    // anyway.
    fake().release("rows");
    const bool eight_answered = poll_until([&] { return answered == 8; });
    // The store is released only after counting, so eight_answered measures real waiting, and
    // every thread can then finish and be joined.
    t.vault->release_loads();
    for (auto& th : threads) th.join();
    if (holder) holder->join();
    ASSERT_TRUE(all_sent);
    ASSERT_TRUE(in_store);
    EXPECT_TRUE(eight_answered) << "the answers waited for the credential store";
    for (const Reply& r : replies) EXPECT_TRUE(r.ok) << to_compact(r.value);
    // In both orders exactly one load was held.
    EXPECT_EQ(t.vault->held_loads_started(), held_before + 1);
    // The vault holds a device, so the loss ends in Locked.
    EXPECT_EQ(session_status(t.session()), SessionStatus::Locked);
  }
}

// Registering a device stores it in the vault and emits a change event; a later PIN sign-in sends
// the stored device.
TEST_F(SessionFlow, DeviceRegistrationAndPinSignIn) {
  script_login();
  ASSERT_TRUE(login().ok);
  fake().script("POST", "/barong/resource/devices",
                FakeAnswer::json(201, R"({"device_uid":"DEV1","device_token":"device-secret-1"})"));
  t.platform.clear_events();
  log::CaptureLogs logs;
  // The empty otpCode is left out of the body, and the name falls back to the app's own name.
  const Reply reg = *t.invoke("auth_device_register", {{"pin", "pin-secret-1"}, {"otpCode", ""}});
  ASSERT_TRUE(reg.ok) << to_compact(reg.value);
  EXPECT_EQ(reg.text, R"({"deviceUid":"DEV1"})");
  EXPECT_EQ(json::parse(requests_to("/barong/resource/devices").at(0).body),
            json::parse(R"({"name":"VYX Wallet Desktop","pin":"pin-secret-1"})"));
  // The vault also keeps the session's email with the device.
  EXPECT_EQ(t.vault->entry("device_email"), "user@example.com");
  EXPECT_TRUE(
      logs.contains("INFO vyx_wallet_desktop_lib::session: cihaz kaydedildi device_uid=DEV1 "
                    "backend=\"credential-manager\"\n"));
  ASSERT_EQ(event_names(), (std::vector<std::string>{"session:changed"}));
  EXPECT_NE(t.platform.events()[0].text.find(R"("deviceRegistered":true)"), std::string::npos);

  // An empty name is sent as it is.
  fake().reset();
  fake().script("POST", "/barong/resource/devices",
                FakeAnswer::json(201, R"({"device_uid":"DEV2","device_token":"t2"})"));
  // An empty name is sent as "", not replaced by the default, and a non-empty otpCode is sent as
  // otp_code.
  ASSERT_TRUE(
      t.invoke("auth_device_register", {{"pin", "1"}, {"name", ""}, {"otpCode", "777"}})->ok);
  EXPECT_EQ(json::parse(requests_to("/barong/resource/devices").at(0).body),
            json::parse(R"({"name":"","otp_code":"777","pin":"1"})"));

  // PIN sign-in sends the stored device.
  ASSERT_TRUE(t.invoke("session_lock", json::object())->ok);
  // Reset after the lock, so at(0) below is the PIN sign-in.
  fake().reset();
  FakeAnswer pin_ok = FakeAnswer::json(200, kLoginJson);
  pin_ok.set_cookies = {"_barong_session=cookie-secret-2; Path=/"};
  fake().script("POST", "/barong/identity/sessions/device", pin_ok);
  const Reply pin = *t.invoke("auth_device_login", {{"pin", "1"}});
  ASSERT_TRUE(pin.ok) << to_compact(pin.value);
  // The body carries DEV2 and t2: the second registration replaced the first in the vault.
  EXPECT_EQ(json::parse(requests_to("/barong/identity/sessions/device").at(0).body),
            json::parse(R"({"device_token":"t2","device_uid":"DEV2","pin":"1"})"));
  EXPECT_EQ(session_status(t.session()), SessionStatus::Active);
  // The stream is started again with the cookie from the PIN sign-in.
  EXPECT_EQ(t.stream_starts().back().cookie, "_barong_session=cookie-secret-2");
}

TEST_F(SessionFlow, RegistrationAnswersAndVaultFailures) {
  script_login();
  ASSERT_TRUE(login().ok);
  fake().script("POST", "/barong/resource/devices",
                FakeAnswer::json(201, R"({"device_uid":"DEV1","device_token":""})"));
  // An empty device_token fails the registration, and nothing is written to the vault.
  EXPECT_EQ(t.invoke("auth_device_register", {{"pin", "1"}})->value["message"],
            "device response without uid/token");
  EXPECT_FALSE(t.vault->entry("device_uid"));

  fake().script("POST", "/barong/resource/devices",
                FakeAnswer::json(201, R"({"device_uid":"DEV1","device_token":"tok"})"));
  // The vault fails when saving device_token. The error text comes back with a "vault: " prefix,
  // and no change event is emitted.
  t.vault->fail_save_at = "device_token";
  t.vault->fail_text = "keyring is locked";
  t.platform.clear_events();
  EXPECT_EQ(t.invoke("auth_device_register", {{"pin", "1"}})->value["message"],
            "vault: keyring is locked");
  EXPECT_TRUE(t.platform.events().empty());
}

// A PIN sign-in refused with a revocation code clears the vault only when that code comes first in
// the list. Compare the loss rules, which look at every code.
TEST_F(SessionFlow, PinSignInRevocationClearsTheVaultOnlyOnTheFirstCode) {
  struct Case {
    const char* codes;
    bool cleared;
  };
  for (const Case& c : {Case{R"(["identity.session.deleted","x"])", true},
                        Case{R"(["x","identity.session.deleted"])", false},
                        Case{R"(["identity.session.device.revoked"])", true}}) {
    // The device is put back each round, because an earlier round may have cleared it.
    t.vault->set_entry("device_uid", "D1");
    t.vault->set_entry("device_token", "T1");
    {
      // Forced to Locked directly under the session mutex, without signing in.
      std::lock_guard g(t.session().mu);
      t.session().inner.status = SessionStatus::Locked;
    }
    t.platform.clear_events();
    fake().script("POST", "/barong/identity/sessions/device",
                  FakeAnswer::json(401, std::string(R"({"errors":)") + c.codes + "}"));
    const Reply r = *t.invoke("auth_device_login", {{"pin", "1"}});
    EXPECT_EQ(r.value["status"], 401);
    EXPECT_EQ(t.vault->entry("device_uid").has_value(), !c.cleared) << c.codes;
    // Exactly one change event when the device is cleared, and none otherwise; the status stays
    // Locked either way.
    EXPECT_EQ(t.platform.events_named("session:changed").size(), c.cleared ? 1u : 0u);
    EXPECT_EQ(session_status(t.session()), SessionStatus::Locked);
  }
}

TEST_F(SessionFlow, PinChangeGoesThroughTheGateWithTheDeviceId) {
  script_login();
  ASSERT_TRUE(login().ok);
  t.vault->set_entry("device_uid", "DEV9");
  t.vault->set_entry("device_token", "T");
  // The path contains the device uid read from the vault.
  fake().script("PUT", "/barong/resource/devices/DEV9/pin", FakeAnswer::json(200, "{}"));
  EXPECT_EQ(t.invoke("pin_change", {{"oldPin", "1111"}, {"newPin", "2222"}})->text, "null");
  const auto put = requests_to("/barong/resource/devices/DEV9/pin");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(json::parse(put[0].body), json::parse(R"({"new_pin":"2222","old_pin":"1111"})"));
  EXPECT_EQ(put[0].header("X-CSRF-Token"), "csrf-secret-1");

  // A stored id that breaks the path rules never leaves the process.
  fake().reset();
  // A uid containing "?" is rejected with kind forbidden_path before any request is sent.
  t.vault->set_entry("device_uid", "a?b");
  EXPECT_EQ(t.invoke("pin_change", {{"oldPin", "1"}, {"newPin", "2"}})->value["kind"],
            "forbidden_path");
  EXPECT_TRUE(fake().requests().empty());
}

// Sign-in failures never emit net:connectivity. Two 503 answers from api_call emit a single event,
// so the same state is not announced twice.
TEST_F(SessionFlow, ApiCallFeedsConnectivityButSignInDoesNot) {
  script_login();
  fake().script("POST", "/barong/identity/sessions", FakeAnswer::json(503, "{}"));
  login();
  login();
  EXPECT_TRUE(t.platform.events_named("net:connectivity").empty());
  fake().script("GET", "/peatio/public/currencies", FakeAnswer::json(503, "{}"));
  const json req = {{"req", {{"method", "GET"}, {"path", "/peatio/public/currencies"}}}};
  t.invoke("api_call", req);
  t.invoke("api_call", req);
  const auto ev = t.platform.events_named("net:connectivity");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].text, R"({"online":true,"service":"down"})");
  // net_status reports the same state as the event.
  EXPECT_EQ(t.invoke("net_status")->text, R"({"online":true,"service":"down"})");
}

// Eight sign-ins at once each emit their own change event, and the last event agrees with the
// final state.
TEST_F(SessionFlow, ConcurrentSignInsEachAnnounceOnce) {
  script_login();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_TRUE(login().ok); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.platform.events_named("session:changed").size(), 8u);
  EXPECT_EQ(session_status(t.session()), SessionStatus::Active);
  // The last announcement matches the final state.
  EXPECT_EQ(t.platform.events_named("session:changed").back().text, state());

  // Concurrent 401 answers each end the session once more, and locks leave it locked.
  t.vault->set_entry("device_uid", "D1");
  t.vault->set_entry("device_token", "T1");
  t.platform.clear_events();
  fake().script("GET", "/peatio/account/balances", FakeAnswer::json(401, R"({"errors":[]})"));
  threads.clear();
  // Four 401 answers and four locks run together. Because the vault holds a device, every path
  // ends in Locked.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      t.invoke("api_call", {{"req", {{"method", "GET"}, {"path", "/peatio/account/balances"}}}});
    });
    threads.emplace_back([&] { t.invoke("session_lock", json::object()); });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(session_status(t.session()), SessionStatus::Locked);
  // Every change event is paired with either a session:lost or a lock:locked event.
  EXPECT_EQ(t.platform.events_named("session:lost").size() +
                t.platform.events_named("lock:locked").size(),
            t.platform.events_named("session:changed").size());
}

TEST_F(SessionFlow, NoSecretReachesTheLog) {
  // The filter captures every level down to trace, so debug and trace lines are searched as well.
  log::CaptureLogs logs(*log::Filter::parse("trace"));
  script_login();
  ASSERT_TRUE(login({{"otpCode", "otp-secret-1"}}).ok);
  fake().script("POST", "/barong/resource/devices",
                FakeAnswer::json(201, R"({"device_uid":"DEV1","device_token":"device-secret-1"})"));
  ASSERT_TRUE(t.invoke("auth_device_register", {{"pin", "pin-secret-1"}})->ok);
  fake().script("DELETE", "/barong/identity/sessions", FakeAnswer::json(500, "{}"));
  ASSERT_TRUE(t.invoke("session_lock", json::object())->ok);
  FakeAnswer pin_ok = FakeAnswer::json(200, R"({"uid":"ID123","csrf_token":"csrf-secret-2"})");
  pin_ok.set_cookies = {"_barong_session=cookie-secret-2; Path=/"};
  fake().script("POST", "/barong/identity/sessions/device", pin_ok);
  ASSERT_TRUE(t.invoke("auth_device_login", {{"pin", "pin-secret-2"}})->ok);
  fake().script("PUT", "/barong/resource/devices/DEV1/pin", FakeAnswer::json(200, "{}"));
  ASSERT_TRUE(t.invoke("pin_change", {{"oldPin", "pin-secret-2"}, {"newPin", "pin-secret-3"}})->ok);
  ASSERT_TRUE(t.invoke("auth_logout", json::object())->ok);

  const auto lines = logs.lines();
  // At least six lines are required, so the secret check is not satisfied by an empty log.
  EXPECT_GT(lines.size(), 5u);
  for (const auto& line : lines) {
    for (const char* secret : {"pass-secret", "otp-secret", "pin-secret", "csrf-secret",
                               "cookie-secret", "device-secret"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  // Nor the page: no answer or event carries the token or the cookie.
  for (const auto& e : t.platform.events()) {
    // Every test secret contains "secret", so this single search covers them all.
    EXPECT_EQ(e.text.find("secret"), std::string::npos) << e.event << " " << e.text;
  }
}

}  // namespace
}  // namespace vyx::testing
