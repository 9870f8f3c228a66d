/*
 * Tests the compact receive window in three layers. The first is the per-field rules that
 * compact_args_valid applies to CompactArgs. The second is the window spec and start-up script
 * built from valid arguments. The third is the receive_compact_open bridge command, run through a
 * fresh TestApp in each test. After each call the command tests inspect the fake platform's
 * "receive-compact" window and the remembered arguments in records.compact->last. They cover a
 * first open, a refusal, the caller's label, a refocus with equal arguments, a replacement by
 * other arguments or a stray window, a reopen after closing, a failed creation and a window that
 * will not go away.
 */
#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <string>

#include "desktop/compact.h"
#include "log/log_testing.h"
#include "support/test_app.h"

namespace vyx {
namespace {

// Every case in EachTextByItsRule starts from these arguments and changes one field, so a failure
// points at that field's rule.
const CompactArgs kValid{"usdt.trc20", "USDT", "TRON (TRC20)", "TXYZabcdefghijklmnop1234"};

// Builds the object the bridge command reads under "args", with each of the four fields under its
// own name.
json as_json(const CompactArgs& a) {
  return {{"currency", a.currency},
          {"ticker", a.ticker},
          {"network", a.network},
          {"address", a.address}};
}

// Invokes the command as the window named by label; the reply is optional, so callers check it
// before reading ok.
std::optional<testing::Reply> open(testing::TestApp& t, const CompactArgs& a,
                                   std::string_view label = "main") {
  return t.invoke("receive_compact_open", {{"args", as_json(a)}}, label);
}

// Turns a reply into "kind: message"; a missing reply and a success both read "(success)", so a
// comparison with an error text fails on either.
std::string failure(const std::optional<testing::Reply>& r) {
  if (!r || r->ok) return "(success)";
  return r->value.value("kind", "") + ": " + r->value.value("message", "");
}

// Each length rule is checked from both sides: currency 32 passes and 33 fails, ticker 12 and 13,
// address 10 and 128 pass while 9 and 129 fail, network 48 and 49.
TEST(CompactArgsCheck, EachTextByItsRule) {
  struct Case {
    const char* what;
    CompactArgs args;
    bool valid;
  };
  // Copies kValid and assigns through a pointer to member, so one lambda serves every string field
  // of CompactArgs.
  auto with = [](auto field, std::string value) {
    CompactArgs a = kValid;
    a.*field = std::move(value);
    return a;
  };
  using A = CompactArgs;
  // Network texts may hold spaces, brackets and non-ASCII letters. They are refused for angle
  // brackets, either quote, a backslash, a tab, DEL, a two-byte C1 control or invalid UTF-8, while
  // the next code point above the C1 range passes.
  const Case cases[] = {
      {"sample", kValid, true},
      {"currency 32", with(&A::currency, std::string(32, 'a')), true},
      {"currency 33", with(&A::currency, std::string(33, 'a')), false},
      {"currency upper case", with(&A::currency, "USDT.TRC20"), false},
      {"currency empty", with(&A::currency, ""), false},
      {"currency hyphen", with(&A::currency, "usdt-trc20"), false},
      {"currency non-ASCII letter", with(&A::currency, "usdç"), false},
      {"ticker four capitals", with(&A::ticker, "USDT"), true},
      {"ticker 12", with(&A::ticker, std::string(12, 'T')), true},
      {"ticker 13", with(&A::ticker, std::string(13, 'T')), false},
      {"ticker hyphen", with(&A::ticker, "US-DT"), false},
      {"ticker empty", with(&A::ticker, ""), false},
      {"address 9", with(&A::address, std::string(9, 'A')), false},
      {"address 10", with(&A::address, std::string(10, 'A')), true},
      {"address 128", with(&A::address, std::string(128, 'A')), true},
      {"address 129", with(&A::address, std::string(129, 'A')), false},
      {"address underscore", with(&A::address, "TXYZ_abcdefghij"), false},
      {"network with spaces and brackets", with(&A::network, "TRON (TRC20)"), true},
      {"network non-ASCII letters", with(&A::network, "Ağ Şebeke ĞÜ"), true},
      // 48 characters but 96 bytes: lengths count characters.
      {"network 48 two-byte characters",
       with(&A::network,
            [] {
              std::string s;
              for (int i = 0; i < 48; ++i) s += "ş";
              return s;
            }()),
       true},
      {"network 48", with(&A::network, std::string(48, 'n')), true},
      {"network 49", with(&A::network, std::string(49, 'n')), false},
      {"network empty", with(&A::network, ""), false},
      {"network <", with(&A::network, "TRON <x>"), false},
      {"network >", with(&A::network, "TRON >"), false},
      {"network double quote", with(&A::network, "TRON \"x\""), false},
      {"network single quote", with(&A::network, "TRON's"), false},
      {"network backslash", with(&A::network, "TRON\\"), false},
      {"network tab", with(&A::network, "TRON\t"), false},
      {"network DEL", with(&A::network, "TRON\x7f"), false},
      {"network C1 control", with(&A::network, "TRON\xc2\x85"), false},
      {"network just above C1", with(&A::network, "TRON\xc2\xa0"), true},
      {"network not UTF-8", with(&A::network, "TRON\xff"), false},
  };
  // The case label is streamed so a failing expectation names its case.
  for (const auto& c : cases) {
    EXPECT_EQ(compact_args_valid(c.args), c.valid) << c.what;
  }
}

TEST(CompactWindow, SpecTitleAndStartUpScript) {
  // The ASSERT stops the test before value() is read if the arguments could not be serialised.
  const auto json_text = compact_args_json(kValid);
  ASSERT_TRUE(json_text);
  // The spec takes the already serialised JSON, which ends up inside the init script.
  const auto spec = compact_window_spec(kValid, json_text.value());
  EXPECT_EQ(spec.label, "receive-compact");
  EXPECT_EQ(spec.page, "index.html?win=receive-compact");
  // The title joins the product name, ticker and network with " · ".
  EXPECT_EQ(spec.title, "VYX Wallet · USDT · TRON (TRC20)");
  EXPECT_EQ(spec.width, 380);
  EXPECT_EQ(spec.height, 600);
  EXPECT_EQ(spec.min_size, (std::pair{340, 520}));
  EXPECT_FALSE(spec.resizable);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.decorations);
  EXPECT_FALSE(spec.skip_taskbar);
  EXPECT_TRUE(spec.visible);
  EXPECT_TRUE(spec.focus);
  EXPECT_FALSE(spec.centered);
  // The start-up script assigns the compact JSON to window.__VYX_COMPACT__ with the keys in the
  // order currency, ticker, network, address.
  EXPECT_EQ(spec.init_script,
            R"js(window.__VYX_COMPACT__ = {"currency":"usdt.trc20","ticker":"USDT",)js"
            R"js("network":"TRON (TRC20)","address":"TXYZabcdefghijklmnop1234"};)js");

  CompactArgs plain = kValid;
  plain.ticker = "USDT";
  plain.network = "TRON";
  // compact_title is checked on its own with a plain network as well.
  EXPECT_EQ(compact_title(plain), "VYX Wallet · USDT · TRON");
  plain.network = "Ağ";
  EXPECT_EQ(compact_args_json(plain).value(),
            R"({"currency":"usdt.trc20","ticker":"USDT","network":"Ağ",)"
            R"("address":"TXYZabcdefghijklmnop1234"})");
}

// A first open answers null, creates the window with the spec's title, remembers the arguments and
// logs one INFO line that names only the currency.
TEST(ReceiveCompactOpen, OpensTheWindowAndRemembersItsArguments) {
  testing::TestApp t;
  log::CaptureLogs logs;
  auto r = open(t, kValid);
  ASSERT_TRUE(r && r->ok) << failure(r);
  EXPECT_EQ(r->text, "null");
  auto w = t.platform.window("receive-compact");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->spec.title, "VYX Wallet · USDT · TRON (TRC20)");
  EXPECT_EQ(t.app->records.compact->last, kValid);
  EXPECT_TRUE(logs.contains(
      " INFO vyx_wallet_desktop_lib::compact: compact Al penceresi açıldı currency=usdt.trc20"));
}

// The underscore fails the address rule. The reply is the bridge error "compact args", no window
// is made and nothing is remembered. The single WARN entry, compared exactly, holds none of the
// argument texts.
TEST(ReceiveCompactOpen, RefusalsAnswerCompactArgsWithoutLoggingTheTexts) {
  testing::TestApp t;
  log::CaptureLogs logs;
  CompactArgs bad = kValid;
  bad.address = "TXYZ_secret_address";
  EXPECT_EQ(failure(open(t, bad)), "bridge: compact args");
  EXPECT_FALSE(t.platform.window("receive-compact"));
  EXPECT_FALSE(t.app->records.compact->last);
  const auto entries = logs.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0],
            " WARN vyx_wallet_desktop_lib::compact: compact pencere argümanları reddedildi");
}

// Calls made as the compact window itself or as the tray are refused with "forbidden window", and
// no window appears.
TEST(ReceiveCompactOpen, OnlyTheMainWindowMayAsk) {
  testing::TestApp t;
  for (const char* label : {"receive-compact", "tray"}) {
    EXPECT_EQ(failure(open(t, kValid, label)), "bridge: forbidden window") << label;
  }
  EXPECT_FALSE(t.platform.window("receive-compact"));
}

// Equal arguments act on the existing window: the fake records unminimize, show and focus in that
// order, and no new open line is logged.
TEST(ReceiveCompactOpen, TheSameArgumentsAgainRefocusWithoutRebuilding) {
  testing::TestApp t;
  ASSERT_TRUE(open(t, kValid)->ok);
  // A freshly built window has an empty call list, which the later comparison depends on.
  ASSERT_TRUE(t.platform.window("receive-compact")->calls.empty());
  // Logs are captured only from here, so the first open's INFO line is not seen.
  log::CaptureLogs logs;
  auto r = open(t, kValid);
  ASSERT_TRUE(r && r->ok) << failure(r);
  // A rebuilt window would start with no calls.
  EXPECT_EQ(t.platform.window("receive-compact")->calls,
            (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_FALSE(logs.contains("compact Al penceresi açıldı"));
}

// Other arguments give a new window: its call list is empty, and its title, init script and last
// all follow the new arguments.
TEST(ReceiveCompactOpen, OtherArgumentsReplaceTheWindow) {
  testing::TestApp t;
  ASSERT_TRUE(open(t, kValid)->ok);
  CompactArgs other{"btc", "BTC", "Bitcoin", "bc1qabcdefghijklmnop"};
  auto r = open(t, other);
  ASSERT_TRUE(r && r->ok) << failure(r);
  auto w = t.platform.window("receive-compact");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->calls.empty());
  EXPECT_EQ(w->spec.title, "VYX Wallet · BTC · Bitcoin");
  EXPECT_EQ(w->spec.init_script,
            R"js(window.__VYX_COMPACT__ = {"currency":"btc","ticker":"BTC","network":"Bitcoin",)js"
            R"("address":"bc1qabcdefghijklmnop"};)");
  EXPECT_EQ(t.app->records.compact->last, other);
}

// A window under the compact label made outside the command has no remembered arguments, so it is
// replaced rather than refocused, as the new title shows.
TEST(ReceiveCompactOpen, AWindowWithoutRememberedArgumentsIsReplaced) {
  testing::TestApp t;
  platform::WindowSpec stray;
  stray.label = "receive-compact";
  stray.title = "stray";
  ASSERT_TRUE(t.platform.create_window(stray));
  ASSERT_TRUE(open(t, kValid)->ok);
  EXPECT_EQ(t.platform.window("receive-compact")->spec.title, "VYX Wallet · USDT · TRON (TRC20)");
}

// After the window is destroyed, equal remembered arguments no longer lead to a refocus: a new
// window with no calls is built.
TEST(ReceiveCompactOpen, AfterTheUserClosedItTheSameArgumentsOpenANewWindow) {
  testing::TestApp t;
  ASSERT_TRUE(open(t, kValid)->ok);
  ASSERT_TRUE(t.platform.destroy("receive-compact"));
  ASSERT_TRUE(open(t, kValid)->ok);
  auto w = t.platform.window("receive-compact");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->calls.empty());
}

// create_window_error makes the fake's creation fail. The text reaches the caller as "compact
// window: no display" under the bridge kind, and last still holds the first arguments.
TEST(ReceiveCompactOpen, AFailedCreationKeepsTheRememberedArguments) {
  testing::TestApp t;
  ASSERT_TRUE(open(t, kValid)->ok);
  t.platform.create_window_error = "no display";
  CompactArgs other = kValid;
  other.ticker = "TRX";
  EXPECT_EQ(failure(open(t, other)), "bridge: compact window: no display");
  EXPECT_EQ(t.app->records.compact->last, kValid);
}

// destroy_ignored stops the fake from removing the compact window, so replacing it cannot finish.
// open_compact_window is run directly and reports "compact window busy", leaving the old window
// and last unchanged.
TEST(OpenCompactWindow, AWindowThatDoesNotGoAwayIsBusy) {
  testing::TestApp t;
  ASSERT_TRUE(open(t, kValid)->ok);
  t.platform.destroy_ignored = [](std::string_view label) { return label == "receive-compact"; };
  CompactArgs other = kValid;
  other.ticker = "TRX";
  // The coroutine runs on the runtime's io context, and the test blocks on the future for its
  // result.
  auto result = asio::co_spawn(t.runtime->io(),
                               open_compact_window(
                                   t.app, other,
                                   {std::chrono::milliseconds(60), std::chrono::milliseconds(5)}),
                               asio::use_future)
                    .get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "compact window busy");
  EXPECT_EQ(t.platform.window("receive-compact")->spec.title, "VYX Wallet · USDT · TRON (TRC20)");
  EXPECT_EQ(t.app->records.compact->last, kValid);
}

}  // namespace
}  // namespace vyx
