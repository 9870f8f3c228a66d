/*
 * Tests the command dispatch layer through a TestApp harness that invokes commands by name with
 * JSON arguments and a window label. t.invoke returns an empty optional when no command matches,
 * or a reply with an ok flag and a JSON value. The tests check the command table's contents, exact
 * name matching, argument refusals, argument extraction, window guards, rebuilding a closed main
 * window and answers from async commands. Together the cases show the order dispatch keeps:
 * arguments are checked first, then the window guard, and only then the body runs.
 */
#include <gtest/gtest.h>

#include <set>

#include "ipc/dispatch.h"
#include "log/log_testing.h"
#include "shell/commands.h"
#include "support/test_app.h"

namespace vyx {
namespace {

using ipc::ArgSpec;
using ipc::ArgType;

// The table must hold 33 distinct names. 13 commands run on the runtime, 18 are guarded to the
// main window and 3 are guarded to a window list, so the remaining 12 carry some other guard.
TEST(CommandTable, HasTheThirtyThreeCommandsWithTheirGuardsAndThreads) {
  const auto table = command_table().commands();
  ASSERT_EQ(table.size(), 33u);
  std::set<std::string_view> names;
  int runtime = 0, main_only = 0, window_lists = 0;
  for (const auto& c : table) {
    names.insert(c.name);
    // Each comparison yields a bool that adds as 0 or 1, so these lines count matching commands.
    runtime += c.runs_on == ipc::RunsOn::Runtime;
    main_only += c.guard == ipc::Guard::Main;
    window_lists += c.guard == ipc::Guard::MainOrCompact || c.guard == ipc::Guard::TrayOnly;
  }
  EXPECT_EQ(names.size(), 33u);
  EXPECT_EQ(runtime, 13);
  EXPECT_EQ(main_only, 18);
  EXPECT_EQ(window_lists, 3);
}

// Names must match exactly: a different case, a trailing space, a prefix, a plugin-qualified form
// and the empty string all go unhandled, and none of them logs a line.
TEST(Dispatch, UnknownNamesAreNotHandled) {
  testing::TestApp t;
  log::CaptureLogs logs;
  for (const char* name : {"KV_GET", "kv_get ", "kv", "plugin:kv|kv_get", ""}) {
    EXPECT_FALSE(t.invoke(name, {{"key", "x"}}).has_value()) << name;
  }
  EXPECT_TRUE(logs.lines().empty());
}

// Each refusal comes back as ok false with a plain JSON string naming the argument and the
// command. The kv_set store stays empty with no file written, and nothing is logged, so no body
// ran and no guard was reached.
TEST(Dispatch, ArgumentRefusalsArePlainTextsAndTheBodyDoesNotRun) {
  testing::TestApp t;
  log::CaptureLogs logs;
  struct Case {
    const char* command;
    json args;
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"kv_get",
       {{"key", 5}},
       "main",
       "invalid args `key` for command `kv_get`: invalid type: integer `5`, expected a string"},
      {"kv_set",
       {{"key", "k"}},
       "main",
       "invalid args `value` for command `kv_set`: command kv_set missing required key value"},
      {"kv_set",
       {{"key", nullptr}, {"value", "v"}},
       "main",
       "invalid args `key` for command `kv_set`: invalid type: null, expected a string"},
      {"lock_configure",
       {{"idleMinutes", -1}},
       "main",
       "invalid args `idleMinutes` for command `lock_configure`: invalid value: integer `-1`, "
       "expected u64"},
      {"lock_configure",
       {{"idleMinutes", 1.5}},
       "main",
       "invalid args `idleMinutes` for command `lock_configure`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"lock_configure",
       {{"idleMinutes", "5"}},
       "main",
       "invalid args `idleMinutes` for command `lock_configure`: invalid type: string \"5\", "
       "expected u64"},
      {"lock_configure",
       {{"idleMinutes", 1e3}},
       "main",
       "invalid args `idleMinutes` for command `lock_configure`: invalid type: floating point "
       "`1000.0`, expected u64"},
      // The guard never runs when the arguments are refused.
      {"api_call", json::object(), "tray",
       "invalid args `req` for command `api_call`: command api_call missing required key req"},
      {"api_call",
       {{"req", {{"method", "GET"}, {"path", "/x"}, {"body", json::object()}}}},
       "main",
       "invalid args `req` for command `api_call`: data did not match any variant of untagged "
       "enum ApiBody"},
      {"api_call",
       {{"req", {{"path", "/x"}}}},
       "main",
       "invalid args `req` for command `api_call`: missing field `method`"},
      {"api_call",
       {{"req", {{"method", "GET"}, {"path", "/x"}, {"timeoutMs", -1}}}},
       "main",
       "invalid args `req` for command `api_call`: invalid value: integer `-1`, expected u64"},
      {"api_call",
       {{"req", {{"method", "GET"}, {"path", "/x"}, {"skipAuthLogout", "yes"}}}},
       "main",
       "invalid args `req` for command `api_call`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"tray_set_labels",
       {{"labels", {{"open", "a"}, {"receive", "b"}, {"lock", "c"}}}},
       "main",
       "invalid args `labels` for command `tray_set_labels`: missing field `quit`"},
  };
  // A refused argument is still a handled command, so a reply must exist.
  for (const auto& c : cases) {
    auto reply = t.invoke(c.command, c.args, c.label);
    ASSERT_TRUE(reply.has_value()) << c.command;
    EXPECT_FALSE(reply->ok) << c.command;
    EXPECT_EQ(reply->value, json(c.text)) << c.command;
  }
  // An accepted kv_set would write to prefs, so empty entries and no file on disk mean none of the
  // refused calls reached the store.
  EXPECT_TRUE(t.state().prefs.entries.empty());
  EXPECT_FALSE(std::filesystem::exists(t.state().prefs.path));
  EXPECT_TRUE(logs.lines().empty());
}

// The JSON object lists value before key, yet the error names key, so arguments are checked in
// table order, not in the order the caller sent them.
TEST(Dispatch, ArgumentsAreReadInTableOrder) {
  testing::TestApp t;
  // Both arguments are wrong: the first in the table is named.
  auto reply = t.invoke("kv_set", {{"value", 1}, {"key", 2}});
  // The first 19 characters, "invalid args `key` " with its trailing space, are enough to show
  // which argument was named first.
  EXPECT_EQ(reply->value.get<std::string>().substr(0, 19), "invalid args `key` ");
}

// For the optional b, null counts the same as a missing key, c is simply absent, and an unknown
// key is ignored rather than refused.
TEST(ArgExtraction, OptionalKeysTakeNullAsAbsentAndExtraKeysAreIgnored) {
  const ArgSpec specs[] = {
      {"a", ArgType::Text, false}, {"b", ArgType::U64, true}, {"c", ArgType::Text, true}};
  auto args = ipc::extract_args("cmd", specs, {{"a", "x"}, {"b", nullptr}, {"extra", 1}});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(args->text("a"), "x");
  EXPECT_EQ(args->opt_u64("b"), std::nullopt);
  EXPECT_EQ(args->opt_text("c"), std::nullopt);

  // 18446744073709551615 is the largest u64, so it is accepted, while one more overflows and is
  // refused.
  auto big = ipc::extract_args("cmd", specs, json::parse(R"({"a":"x","b":18446744073709551615})"));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->opt_u64("b"), 18446744073709551615ull);
  auto too_big =
      ipc::extract_args("cmd", specs, json::parse(R"({"a":"x","b":18446744073709551616})"));
  EXPECT_FALSE(too_big.ok());
}

// A guard refusal answers with an object whose codes list is empty, whose kind is bridge and whose
// message is forbidden window. It also logs one WARN line quoting the caller's label.
TEST(Dispatch, GuardRefusalLogsTheLabelAndAnswersForbiddenWindow) {
  testing::TestApp t;
  log::CaptureLogs logs;
  auto reply = t.invoke("api_call", {{"req", {{"method", "GET"}, {"path", "/x"}}}}, "tray");
  ASSERT_FALSE(reply->ok);
  EXPECT_EQ(to_compact(reply->value),
            R"({"codes":[],"kind":"bridge","message":"forbidden window"})");
  EXPECT_EQ(logs.entries(),
            (std::vector<std::string>{" WARN vyx_wallet_desktop_lib::ipc: hassas komut main dışı "
                                      "pencereden reddedildi label=\"tray\""}));

  // Clearing the logs means only the second call's entry is compared.
  logs.clear();
  // The capitalised label "Main" is refused here and logs the second, more general message, so
  // labels must match exactly.
  reply = t.invoke("tray_get_snapshot", json::object(), "Main");
  EXPECT_EQ(reply->value["message"], "forbidden window");
  EXPECT_EQ(logs.entries(), (std::vector<std::string>{" WARN vyx_wallet_desktop_lib::ipc: komut "
                                                      "bu pencereden reddedildi label=\"Main\""}));
}

// A closed main window is built again from the configuration, as at start-up, and brought
// forward; when that fails the command still answers null.
TEST(Dispatch, WindowShowMainBringsTheMainWindowForwardBuildingItAgainWhenClosed) {
  // This is the exact order of calls expected on a main window that is brought forward.
  const std::vector<std::string> forward{"unminimize", "show", "focus"};
  struct Case {
    const char* what;
    bool closed;
    std::optional<std::string> create_error;
    bool shown;  // a main window exists afterwards, brought forward once
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"open", false, std::nullopt, true, {}},
      {"closed", true, std::nullopt, true, {}},
      {"closed, and it cannot be built",
       true,
       "no display",
       false,
       {" WARN vyx_wallet_desktop_lib: ana pencere yeniden açılamadı error=no display"}},
  };
  // Each case uses a fresh TestApp, because destroying main or injecting a create error would
  // otherwise carry over into the next case.
  for (const auto& c : cases) {
    testing::TestApp t;
    if (c.closed) {
      ASSERT_TRUE(t.platform.destroy("main").ok()) << c.what;
    }
    // Setting an error makes the platform fail any attempt to rebuild the window. Leaving it as
    // nullopt lets the rebuild succeed.
    t.platform.create_window_error = c.create_error;
    log::CaptureLogs logs;
    // The reply text is "null" in all three cases, including the one where the window cannot be
    // rebuilt.
    EXPECT_EQ(t.invoke("window_show_main", json::object(), "tray")->text, "null") << c.what;
    const auto main = t.platform.window("main");
    ASSERT_EQ(main.has_value(), c.shown) << c.what;
    if (main) {
      // A rebuilt window must use the first window spec from the app configuration.
      EXPECT_EQ(main->spec, t.app->config().windows.front()) << c.what;
      EXPECT_EQ(main->calls, forward) << c.what;
    }
    EXPECT_EQ(logs.entries(), c.logs) << c.what;
  }
}

// Twenty log_export calls alternate between the tray label for even i and the main label for odd
// i. invoke_handler returning true means each call was taken.
TEST(Dispatch, AsyncCommandsAnswerOnceEach) {
  testing::TestApp t;
  std::vector<std::shared_ptr<testing::RecordingResponder>> responders;
  for (int i = 0; i < 20; ++i) {
    auto r = std::make_shared<testing::RecordingResponder>();
    responders.push_back(r);
    ASSERT_TRUE(ipc::invoke_handler(
        command_table(), t.app,
        platform::Invoke{"log_export", json::object(), i % 2 ? "main" : "tray", r}));
  }
  for (auto& r : responders) ASSERT_TRUE(r->wait().has_value());
  // The runtime is shut down before counting, so a task still running cannot add a second answer
  // after the count is taken.
  t.runtime->shutdown();
  for (auto& r : responders) EXPECT_EQ(r->answers(), 1);
}

}  // namespace
}  // namespace vyx
