// Notifications over D-Bus, received by python-dbusmock's notification daemon on a private
// session bus that this test starts (no other test's daemon can answer it).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "log/log_testing.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_notifier.h"
#include "platform/gtk/main_queue.h"
#include "support/poll.h"
#include "support/temp_dir.h"

namespace vyx::testing {
namespace {

using platform::gtk::ErrorPtr;
using platform::gtk::ObjectPtr;
using platform::gtk::VariantPtr;

constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

struct Notified {
  std::string app_name;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::size_t actions = 0;
};

// A session bus with no activatable services, and later the mock daemon on it. Becomes this
// process's session bus (once per process: GLib keeps its first session connection), so
// construct it before anything here touches the session bus.
class PrivateBus {
 public:
  PrivateBus() {
    write_file(dir_ / "bus.conf", kBusConfig);
    const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
    ErrorPtr error;
    bus_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, error.out(), "dbus-daemon",
                                config.c_str(), "--nofork", "--print-address=1", nullptr));
    if (!bus_) {
      failure_ = "dbus-daemon: " + platform::gtk::error_text(error);
      return;
    }
    ObjectPtr<GDataInputStream> out(
        g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_.get())));
    platform::gtk::CharsPtr line(
        g_data_input_stream_read_line(out.get(), nullptr, nullptr, error.out()));
    if (!line) {
      failure_ = "dbus-daemon printed no address";
      return;
    }
    address_ = line.get();
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    // The process's session connection ends the process when its bus goes away: let go first.
    if (!address_.empty()) {
      ObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
      if (session) {
        g_dbus_connection_set_exit_on_close(session.get(), FALSE);
        (void)g_dbus_connection_close_sync(session.get(), nullptr, nullptr);
      }
    }
    for (GSubprocess* p : {mock_.get(), bus_.get()}) {
      if (p == nullptr) continue;
      g_subprocess_force_exit(p);
      (void)g_subprocess_wait(p, nullptr, nullptr);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& failure() const { return failure_; }

  void start_daemon() {
    ObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", address_.c_str(),
                                 TRUE);
    ErrorPtr error;
    mock_.reset(g_subprocess_launcher_spawn(launcher.get(), error.out(), "/usr/bin/python3", "-m",
                                            "dbusmock", "--template", "notification_daemon",
                                            nullptr));
    if (!mock_) {
      failure_ = "dbusmock: " + platform::gtk::error_text(error);
      return;
    }
    testing::poll_until([&] { return daemon_on_bus() || g_subprocess_get_if_exited(mock_.get()); },
                        std::chrono::seconds(10), std::chrono::milliseconds(10));
    if (!daemon_on_bus())
      failure_ = "the mock notification daemon did not come up (python3-dbusmock)";
  }

  // Gives the mock daemon's method `name` this Python body (dbusmock's AddMethod: "args" holds
  // the arguments, "ret" the answer).
  void replace_method(const char* name, const char* in_sig, const char* out_sig, const char* code) {
    ErrorPtr error;
    VariantPtr reply(g_dbus_connection_call_sync(
        connection(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", "", name, in_sig, out_sig, code), nullptr, G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, error.out()));
    EXPECT_TRUE(reply) << platform::gtk::error_text(error);
  }

  // The Notify calls the mock daemon received, oldest first.
  std::vector<Notified> notified() {
    std::vector<Notified> out;
    ErrorPtr error;
    VariantPtr reply(g_dbus_connection_call_sync(
        connection(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", "Notify"),
        G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
    EXPECT_TRUE(reply) << platform::gtk::error_text(error);
    if (!reply) return out;
    VariantPtr calls(g_variant_get_child_value(reply.get(), 0));
    for (gsize i = 0; i < g_variant_n_children(calls.get()); ++i) {
      VariantPtr call(g_variant_get_child_value(calls.get(), i));
      VariantPtr args(g_variant_get_child_value(call.get(), 1));
      auto arg = [&](gsize n) {
        VariantPtr boxed(g_variant_get_child_value(args.get(), n));
        return VariantPtr(g_variant_get_variant(boxed.get()));
      };
      auto text = [&](gsize n) { return std::string(g_variant_get_string(arg(n).get(), nullptr)); };
      out.push_back({text(0), text(2), text(3), text(4), g_variant_n_children(arg(5).get())});
    }
    return out;
  }

 private:
  GDBusConnection* connection() {
    if (!connection_) {
      connection_.reset(g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr));
    }
    return connection_.get();
  }

  bool daemon_on_bus() {
    VariantPtr reply(g_dbus_connection_call_sync(
        connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

  TempDir dir_;
  ObjectPtr<GSubprocess> bus_;
  ObjectPtr<GSubprocess> mock_;
  ObjectPtr<GDBusConnection> connection_;
  std::string address_;
  std::string failure_;
};

// Runs this thread's main loop until `done`, or fails after `timeout`.
template <class F>
bool loop_until(F done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return poll_until(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      timeout, std::chrono::milliseconds(5));
}

constexpr const char* kFailure = " WARN vyx_wallet_desktop_lib::platform: bildirim gösterilemedi ";

TEST(GioNotifier, DeliversTitleBodyAndApplicationNameAndLogsLaterFailures) {
  PrivateBus bus;
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  platform::gtk::MainQueue queue;  // this thread is the main thread
  platform::gtk::GioNotifier notifier(queue, "com.vyx.wallet.desktop");

  // Nobody owns the service name: the call is sent, and the bus's refusal is logged.
  {
    log::CaptureLogs logs;
    auto shown = notifier.show("Nobody listens", std::nullopt);
    ASSERT_TRUE(shown.ok()) << shown.error();
    ASSERT_TRUE(loop_until([&] { return logs.contains(kFailure); }));
    EXPECT_TRUE(logs.contains(kFailure + std::string("error=notify: GDBus.Error:org.freedesktop."
                                                     "DBus.Error.ServiceUnknown")))
        << ::testing::PrintToString(logs.entries());
  }

  bus.start_daemon();
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  log::CaptureLogs logs;
  auto shown = notifier.show("Yatırım alındı", "0.25 BTC hesabınıza geçti");
  ASSERT_TRUE(shown.ok()) << shown.error();
  shown = notifier.show("Title alone", std::nullopt);
  ASSERT_TRUE(shown.ok()) << shown.error();
  // The mock daemon reads bodies as markup: plain text reaches it escaped.
  shown = notifier.show("<b>T</b>", "fee < 1 & more");
  ASSERT_TRUE(shown.ok()) << shown.error();

  std::vector<Notified> calls;
  ASSERT_TRUE(loop_until([&] { return (calls = bus.notified()).size() >= 3; }));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].app_name, "com.vyx.wallet.desktop");
  EXPECT_EQ(calls[0].summary, "Yatırım alındı");
  EXPECT_EQ(calls[0].body, "0.25 BTC hesabınıza geçti");
  EXPECT_EQ(calls[0].app_icon, "");
  EXPECT_EQ(calls[0].actions, 0u);
  EXPECT_EQ(calls[1].app_name, "com.vyx.wallet.desktop");
  EXPECT_EQ(calls[1].summary, "Title alone");
  EXPECT_EQ(calls[1].body, "");
  EXPECT_EQ(calls[2].summary, "<b>T</b>");
  EXPECT_EQ(calls[2].body, "fee &lt; 1 &amp; more");

  // The service refuses the notification: it is logged with the service's error.
  bus.replace_method("Notify", "susssasa{sv}i", "u",
                     "raise dbus.exceptions.DBusException('too many', "
                     "name='org.freedesktop.Notifications.Error.Refused')");
  shown = notifier.show("Refused", std::nullopt);
  ASSERT_TRUE(shown.ok()) << shown.error();
  ASSERT_TRUE(loop_until([&] { return logs.contains(kFailure); }));
  EXPECT_TRUE(logs.contains(
      kFailure + std::string("error=notify: GDBus.Error:org.freedesktop.Notifications.Error."
                             "Refused: too many")))
      << ::testing::PrintToString(logs.entries());
}

TEST(GioNotifier, ASlowServiceHoldsUpNeitherTheCallerNorTheMainLoop) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  PrivateBus bus;
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  bus.start_daemon();
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  // The first thing a notification asks takes the service 3 s to answer.
  bus.replace_method("GetCapabilities", "", "as", "time.sleep(3)\nret = ['body']");
  platform::gtk::MainQueue queue;
  platform::gtk::GioNotifier notifier(queue, "com.vyx.wallet.desktop");
  log::CaptureLogs logs;

  const auto start = Clock::now();
  auto shown = notifier.show("Slow", "service");
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_LT(Clock::now() - start, 1s);

  // The loop goes on meanwhile: a 100 ms timer fires long before the service answers.
  bool fired = false;
  g_timeout_add(
      100,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  ASSERT_TRUE(loop_until([&] { return fired; }, 10s));
  EXPECT_LT(Clock::now() - start, 2s);

  // Then the notification arrives, as sent.
  std::vector<Notified> calls;
  ASSERT_TRUE(loop_until([&] { return !(calls = bus.notified()).empty(); }));
  EXPECT_EQ(calls.at(0).summary, "Slow");
  EXPECT_EQ(calls.at(0).body, "service");
  EXPECT_FALSE(logs.contains(kFailure));
}

}  // namespace
}  // namespace vyx::testing
