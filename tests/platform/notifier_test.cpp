// notify_show over D-Bus: the command answers what python-dbusmock's notification daemon, on a
// private session bus that these tests start (no other program's daemon can answer it), made of
// the notification.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/dispatch.h"
#include "log/log_testing.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_notifier.h"
#include "platform/gtk/main_queue.h"
#include "shell/commands.h"
#include "support/fake_platform.h"
#include "support/main_loop.h"
#include "support/poll.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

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
  bool operator==(const Notified&) const = default;
  friend void PrintTo(const Notified& n, std::ostream* os) {
    *os << "{" << n.app_name << ", icon \"" << n.app_icon << "\", \"" << n.summary << "\", \""
        << n.body << "\", " << n.actions << " actions}";
  }
};

// A session bus with no activatable services, and the mock daemon on it when a test starts one.
// It is this process's session bus, one for every test here: GLib keeps its first session
// connection for the life of the process, so a second bus would meet a closed connection.
class PrivateBus {
 public:
  // The bus with no daemon on it: one left by an earlier test is stopped first. Call it before
  // anything here touches the session bus.
  static PrivateBus& for_test() {
    static PrivateBus bus;
    bus.stop_daemon();
    return bus;
  }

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

  const std::string& failure() const { return failure_.empty() ? daemon_failure_ : failure_; }

  void start_daemon() {
    ObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    g_subprocess_launcher_setenv(launcher.get(), "DBUS_SESSION_BUS_ADDRESS", address_.c_str(),
                                 TRUE);
    ErrorPtr error;
    mock_.reset(g_subprocess_launcher_spawn(launcher.get(), error.out(), "/usr/bin/python3", "-m",
                                            "dbusmock", "--template", "notification_daemon",
                                            nullptr));
    if (!mock_) {
      daemon_failure_ = "dbusmock: " + platform::gtk::error_text(error);
      return;
    }
    testing::poll_until(
        [&] { return daemon_on_bus() || g_subprocess_get_identifier(mock_.get()) == nullptr; },
        kHangDeadline, std::chrono::milliseconds(10));
    if (!daemon_on_bus())
      daemon_failure_ = "the mock notification daemon did not come up (python3-dbusmock)";
  }

  // Ends the mock daemon, if any, and waits until the bus has let its name go.
  void stop_daemon() {
    daemon_failure_.clear();
    if (!mock_) return;
    g_subprocess_force_exit(mock_.get());
    (void)g_subprocess_wait(mock_.get(), nullptr, nullptr);
    mock_.reset();
    if (!testing::poll_until([&] { return !daemon_on_bus(); }, kHangDeadline,
                             std::chrono::milliseconds(10)))
      daemon_failure_ = "the bus kept the stopped mock daemon's name";
  }

  // Gives the mock daemon's method `name` this Python body (dbusmock's AddMethod: "args" holds
  // the arguments, "ret" the answer).
  void replace_method(const char* name, const char* in_sig, const char* out_sig, const char* code) {
    ErrorPtr error;
    VariantPtr reply(g_dbus_connection_call_sync(
        connection(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Mock", "AddMethod",
        g_variant_new("(sssss)", "", name, in_sig, out_sig, code), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, error.out()));
    EXPECT_TRUE(reply) << platform::gtk::error_text(error);
  }

  // The Notify calls the mock daemon received, oldest first.
  std::vector<Notified> notified() {
    std::vector<Notified> out;
    ErrorPtr error;
    VariantPtr reply(g_dbus_connection_call_sync(
        connection(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", "Notify"),
        G_VARIANT_TYPE("(a(tav))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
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
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

  // A call to the bus or the mock daemon: answered at once, but for a hang.
  static constexpr int kCallTimeoutMs = static_cast<int>(kHangDeadline.count());

  TempDir dir_;
  ObjectPtr<GSubprocess> bus_;
  ObjectPtr<GSubprocess> mock_;
  ObjectPtr<GDBusConnection> connection_;
  std::string address_;
  std::string failure_;         // of the bus
  std::string daemon_failure_;  // of this test's mock daemon
};

// The body of a mock method that, when called, creates `reached`, waits until `release` exists
// (or, should nothing release it, for a minute), then answers `ret`. The mock daemon answers
// nothing else meanwhile.
std::string held_until_released(const std::filesystem::path& reached,
                                const std::filesystem::path& release, const std::string& ret) {
  return "import os, time\nopen('" + reached.string() +
         "', 'w').close()\nend = time.time() + 60\nwhile not os.path.exists('" + release.string() +
         "') and time.time() < end:\n    time.sleep(0.01)\nret = " + ret;
}

// The fake platform with the real notifier.
class GioNotifyPlatform final : public FakePlatform {
 public:
  explicit GioNotifyPlatform(platform::Notifier& notifier) : notifier_(notifier) {}
  platform::Notifier& notifier() override { return notifier_; }

 private:
  platform::Notifier& notifier_;
};

// notify_show as the page of "main" calls it, over the real notifier, on this thread's main
// loop.
struct NotifyApp {
  explicit NotifyApp(std::chrono::milliseconds call_timeout)
      : notifier(queue, "com.vyx.wallet.desktop", call_timeout),
        platform(notifier),
        app(std::make_shared<App>(platform, runtime, build_app_config())) {}

  std::shared_ptr<RecordingResponder> show(const json& args) {
    auto reply = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(ipc::invoke_handler(command_table(), app, {"notify_show", args, "main", reply}));
    return reply;
  }

  platform::gtk::MainQueue queue;  // this thread is the main thread
  platform::gtk::GioNotifier notifier;
  GioNotifyPlatform platform;
  Runtime runtime{1, 1};
  AppHandle app;
};

std::size_t answers_of(const std::vector<std::shared_ptr<RecordingResponder>>& replies) {
  std::size_t n = 0;
  for (const auto& r : replies) n += r->answers();
  return n;
}

// The GetCapabilities calls this process has sent on its session bus connection since it began
// counting. A filter may still run after it was removed: the count outlives every test.
std::atomic<int> capability_calls_sent{0};

class CountCapabilityCalls {
 public:
  CountCapabilityCalls() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    capability_calls_sent = 0;
    if (bus_) id_ = g_dbus_connection_add_filter(bus_.get(), &filter, nullptr, nullptr);
  }
  ~CountCapabilityCalls() {
    if (bus_) g_dbus_connection_remove_filter(bus_.get(), id_);
  }
  CountCapabilityCalls(const CountCapabilityCalls&) = delete;
  CountCapabilityCalls& operator=(const CountCapabilityCalls&) = delete;
  bool ok() const { return static_cast<bool>(bus_); }

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer) {
    if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_member(message), "GetCapabilities") == 0) {
      ++capability_calls_sent;
    }
    return message;
  }

  ObjectPtr<GDBusConnection> bus_;
  unsigned id_ = 0;
};

// What the page gets: "null", or the message of the failure.
std::string answer_of(const Reply& reply) {
  if (reply.ok) return reply.text;
  return reply.value.is_object() ? reply.value.value("message", "") : reply.value.dump();
}

TEST(NotifyShowOverDBus, AnswersTheServicesOutcomeWithoutHoldingUpTheMainLoop) {
  PrivateBus& bus = PrivateBus::for_test();
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  // A time-out that no answer here comes near, however loaded the machine.
  NotifyApp t(kHangDeadline);
  TempDir flags;
  const auto reached = flags / "reached";
  const auto release = flags / "release";

  struct Row {
    const char* what;
    std::function<void()> service;     // what the bus offers from this row on
    std::vector<json> notes;           // notify_show's arguments, shown one after another
    std::vector<std::string> answers;  // in the same order; a failure's message may go on
    std::vector<Notified> delivered;   // what the daemon records of them, when it records
    bool held = false;                 // the service answers Notify only once released
  };
  const std::string from_page = "fee < 1 & more";
  const Row rows[] = {
      {"nobody owns the service name",
       [] {},
       {{{"title", "Nobody listens"}}},
       {"notify: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: "},
       {}},
      {"a service that accepts",
       [&] { bus.start_daemon(); },
       {{{"title", "Yatırım alındı"}, {"body", "0.25 BTC hesabınıza geçti"}},
        {{"title", "Title alone"}, {"body", nullptr}},
        {{"title", "<b>T</b>"}, {"body", from_page}}},
       {"null", "null", "null"},
       // In order; the daemon reads bodies as markup, so plain text reaches it escaped.
       {{"com.vyx.wallet.desktop", "", "Yatırım alındı", "0.25 BTC hesabınıza geçti", 0},
        {"com.vyx.wallet.desktop", "", "Title alone", "", 0},
        {"com.vyx.wallet.desktop", "", "<b>T</b>", "fee &lt; 1 &amp; more", 0}}},
      {"a service that refuses",
       [&] {
         bus.replace_method("Notify", "susssasa{sv}i", "u",
                            "raise dbus.exceptions.DBusException('too many', "
                            "name='org.freedesktop.Notifications.Error.Refused')");
       },
       {{{"title", "Refused"}}},
       {"notify: GDBus.Error:org.freedesktop.Notifications.Error.Refused: too many"},
       {}},
      {"a slow service",
       [&] {
         bus.replace_method("Notify", "susssasa{sv}i", "u",
                            held_until_released(reached, release, "7").c_str());
       },
       {{{"title", "Slow"}, {"body", "service"}}},
       {"null"},
       {},
       true},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.service();
    if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
    const std::size_t recorded = row.delivered.empty() ? 0 : bus.notified().size();
    log::CaptureLogs logs;
    std::vector<std::shared_ptr<RecordingResponder>> replies;
    for (const auto& args : row.notes) replies.push_back(t.show(args));
    auto answered = [&] { return answers_of(replies); };

    if (row.held) {
      // The call waits in the service while the loop goes on: a timer fires, no answer yet.
      bool fired = false;
      g_timeout_add(
          10,
          [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &fired);
      ASSERT_TRUE(iterate_until([&] { return fired && std::filesystem::exists(reached); }));
      EXPECT_EQ(answered(), 0u);
      write_file(release, "");
    }

    ASSERT_TRUE(iterate_until([&] { return answered() == replies.size(); }));
    for (std::size_t i = 0; i < replies.size(); ++i) {
      auto reply = replies[i]->wait(std::chrono::milliseconds(0));
      ASSERT_TRUE(reply);
      EXPECT_TRUE(answer_of(*reply).starts_with(row.answers.at(i)))
          << i << ": " << answer_of(*reply);
      EXPECT_EQ(reply->ok, row.answers.at(i) == "null") << i;
      EXPECT_EQ(replies[i]->answers(), 1) << i;
    }
    if (!row.delivered.empty()) {
      auto calls = bus.notified();
      ASSERT_GE(calls.size(), recorded);
      calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(recorded));
      EXPECT_EQ(calls, row.delivered);
    }
    EXPECT_TRUE(logs.entries().empty()) << ::testing::PrintToString(logs.entries());
  }
}

// A service that owns the name and never answers costs each show its calls' time-out, and no
// more: no show waits for another's calls. Once the service answers, a show gets its answer.
TEST(NotifyShowOverDBus, AServiceThatNeverAnswersCostsEachShowOnlyTheTimeOut) {
  PrivateBus& bus = PrivateBus::for_test();
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  bus.start_daemon();
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  TempDir flags;
  const auto release = flags / "release";
  // The daemon waits in the first GetCapabilities; the calls after it wait in the bus.
  bus.replace_method("GetCapabilities", "", "as",
                     held_until_released(flags / "reached", release, "['body']").c_str());
  NotifyApp t(platform::gtk::kNotifyCallTimeout);
  CountCapabilityCalls sent;
  ASSERT_TRUE(sent.ok());

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<RecordingResponder>> replies;
  for (const char* title : {"first", "second", "third"})
    replies.push_back(t.show({{"title", title}}));
  int sent_by_the_first_answer = -1;
  ASSERT_TRUE(iterate_until([&] {
    if (sent_by_the_first_answer < 0 && answers_of(replies) > 0) {
      sent_by_the_first_answer = capability_calls_sent;
    }
    return answers_of(replies) == replies.size();
  }));
  const auto took = std::chrono::steady_clock::now() - start;
  for (const auto& r : replies) {
    EXPECT_EQ(answer_of(*r->wait(std::chrono::milliseconds(0))), "notify: Timeout was reached");
    EXPECT_EQ(r->answers(), 1);
  }
  EXPECT_EQ(sent_by_the_first_answer, 3);
  // D-Bus's own time-out, 25 s a call, takes far longer.
  EXPECT_LT(took, 5 * platform::gtk::kNotifyCallTimeout);

  write_file(release, "");
  auto answered = t.show({{"title", "answered"}});
  ASSERT_TRUE(iterate_until([&] { return answered->answers() == 1; }));
  EXPECT_EQ(answer_of(*answered->wait(std::chrono::milliseconds(0))), "null");
}

// Each show is answered exactly once when nothing could reach the service: a job handed to the
// main loop that it drops unrun as it stops, or refuses afterwards.
TEST(GioNotifier, AShowTheStoppingLoopDropsIsAnsweredOnce) {
  platform::gtk::MainQueue queue;  // this thread is the main thread; the loop never runs
  platform::gtk::GioNotifier notifier(queue, "com.vyx.wallet.desktop");
  struct Answers {
    std::mutex mu;
    std::vector<std::string> got;
  };
  auto answers = std::make_shared<Answers>();
  auto show_from_another_thread = [&](const char* title) {
    std::thread([&] {
      notifier.show(title, std::nullopt, [answers](Status s) {
        std::lock_guard lock(answers->mu);
        answers->got.push_back(s ? "ok" : s.error());
      });
    }).join();
  };
  show_from_another_thread("accepted, then dropped");
  EXPECT_TRUE(answers->got.empty());
  queue.close();
  show_from_another_thread("refused");
  std::lock_guard lock(answers->mu);
  EXPECT_EQ(answers->got, (std::vector<std::string>{"event loop stopped", "event loop stopped"}));
}

// At the end of the program no loop iteration follows: the notifier answers, as it goes, every
// notification whose calls are under way, each once; replies that come later change nothing.
TEST(GioNotifier, GoingAnswersEveryNotificationNotAnsweredYet) {
  PrivateBus& bus = PrivateBus::for_test();
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  bus.start_daemon();
  if (!bus.failure().empty()) GTEST_SKIP() << bus.failure();
  TempDir flags;
  const auto reached = flags / "reached";
  const auto release = flags / "release";
  bus.replace_method("Notify", "susssasa{sv}i", "u",
                     held_until_released(reached, release, "7").c_str());

  platform::gtk::MainQueue queue;
  // No call may time out before the notifier goes, however loaded the machine.
  auto notifier =
      std::make_unique<platform::gtk::GioNotifier>(queue, "com.vyx.wallet.desktop", kHangDeadline);
  std::vector<std::vector<std::string>> answers(3);
  auto show = [&](std::size_t i) {
    notifier->show("n" + std::to_string(i), std::nullopt,
                   [&answers, i](Status s) { answers[i].push_back(s ? "ok" : s.error()); });
  };
  show(0);
  // The first waits in the service for its Notify; the others wait there behind it.
  ASSERT_TRUE(iterate_until([&] { return std::filesystem::exists(reached); }));
  show(1);
  show(2);
  notifier.reset();
  const std::vector<std::string> stopped{"event loop stopped"};
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], stopped) << i;

  write_file(release, "");
  // Whatever of the cancelled calls the loop still delivers finds nothing to answer.
  for (int i = 0; i < 50; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], stopped) << i;
}

}  // namespace
}  // namespace vyx::testing
