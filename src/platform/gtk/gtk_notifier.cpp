#include "platform/gtk/gtk_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kStopped = "event loop stopped";

// The answer of a show handed to the main thread. The job that carries it gives it to the
// notifier when it runs; a job dropped unrun (the loop stopped) answers from here.
class PostedAnswer {
 public:
  explicit PostedAnswer(NotifyDone done) : done_(std::move(done)) {}
  ~PostedAnswer() {
    if (done_) done_(Err(kStopped));
  }
  PostedAnswer(const PostedAnswer&) = delete;
  PostedAnswer& operator=(const PostedAnswer&) = delete;
  NotifyDone take() { return std::exchange(done_, nullptr); }

 private:
  NotifyDone done_;
};

}  // namespace

// What the notifier and its calls under way share. Used on the main thread only; every call
// under way holds a reference.
struct NotifyCalls {
  struct Note {
    std::uint64_t id = 0;
    std::string title;
    std::optional<std::string> body;
  };

  std::string app_name;
  int timeout_ms = -1;
  ObjectPtr<GCancellable> cancellable;
  // The answer of every notification shown and not answered yet, by id (in the order shown).
  // Only these are ever called, each once.
  std::map<std::uint64_t, NotifyDone> unanswered;
  std::uint64_t next_id = 0;
  // The session bus once reached, for every call: GLib completes g_bus_get calls made together
  // in any order, and one connection sends the calls in the order they are made.
  ObjectPtr<GDBusConnection> bus;
  std::deque<Note> waiting_for_bus;  // shown while the bus is being reached, in order
  bool reaching_bus = false;
  bool stopped = false;  // the notifier is gone

  void answer(std::uint64_t id, Status outcome) {
    auto it = unanswered.find(id);
    if (it == unanswered.end()) return;
    NotifyDone done = std::move(it->second);
    unanswered.erase(it);
    done(std::move(outcome));
  }
};

namespace {

using CallsPtr = std::shared_ptr<NotifyCalls>;
using Note = NotifyCalls::Note;

// One notification on its way; each callback takes it over and passes it on.
struct Step {
  CallsPtr calls;
  Note note;
};

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

Status failure(const GError* error) {
  return Err(std::string(error != nullptr ? error->message : "unknown D-Bus failure"));
}

// The service's answer to Notify, or the call's error, is the notification's outcome. A
// cancelled call belongs to a notifier that is gone and has answered everything itself.
void finish(const CallsPtr& calls, std::uint64_t id, const GError* error) {
  if (cancelled(error)) return;
  calls->answer(id, error == nullptr ? Status() : failure(error));
}

struct Sent {
  CallsPtr calls;
  std::uint64_t id = 0;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  ErrorPtr error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  finish(sent->calls, sent->id, reply ? nullptr : error.get());
}

// A service that reads bodies as markup would drop or misdraw "<" and "&": the page's text is
// plain, so it is escaped for such a service.
bool reads_markup(GVariant* capabilities) {
  VariantPtr list(g_variant_get_child_value(capabilities, 0));
  for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
    VariantPtr item(g_variant_get_child_value(list.get(), i));
    if (g_strcmp0(g_variant_get_string(item.get(), nullptr), "body-markup") == 0) return true;
  }
  return false;
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Step> step(static_cast<Step*>(data));
  ErrorPtr error;
  VariantPtr capabilities(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  const Note& note = step->note;
  if (!capabilities) return finish(step->calls, note.id, error.get());

  CharsPtr escaped;
  if (note.body && reads_markup(capabilities.get())) {
    escaped.reset(g_markup_escape_text(note.body->c_str(), -1));
  }
  const char* body = escaped ? escaped.get() : note.body ? note.body->c_str() : "";
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Lets the shell find the program's windows, as libnotify does.
  g_variant_builder_add(&hints, "{sv}", "sender-pid",
                        g_variant_new_int64(static_cast<gint64>(::getpid())));
  // No icon, no actions, the service's own expiry.
  const NotifyCalls& calls = *step->calls;
  GVariant* args = g_variant_new("(susssasa{sv}i)", calls.app_name.c_str(), 0u, "",
                                 note.title.c_str(), body, &actions, &hints, -1);
  g_dbus_connection_call(G_DBUS_CONNECTION(source), kService, kPath, kInterface, "Notify", args,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, calls.timeout_ms,
                         calls.cancellable.get(), &on_notified, new Sent{step->calls, note.id});
}

void ask_capabilities(const CallsPtr& calls, Note note) {
  g_dbus_connection_call(calls->bus.get(), kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, calls->timeout_ms,
                         calls->cancellable.get(), &on_capabilities,
                         new Step{calls, std::move(note)});
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  const CallsPtr calls = *std::unique_ptr<CallsPtr>(static_cast<CallsPtr*>(data));
  ErrorPtr error;
  ObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, error.out()));
  if (calls->stopped) return;  // everything was answered as the notifier went
  calls->reaching_bus = false;
  auto waiting = std::exchange(calls->waiting_for_bus, {});
  if (!bus) {
    for (const Note& note : waiting) calls->answer(note.id, failure(error.get()));
    return;
  }
  calls->bus = std::move(bus);
  for (Note& note : waiting) ask_capabilities(calls, std::move(note));
}

}  // namespace

GioNotifier::GioNotifier(MainQueue& queue, std::string app_name,
                         std::chrono::milliseconds call_timeout)
    : main_(queue), calls_(std::make_shared<NotifyCalls>()) {
  calls_->app_name = std::move(app_name);
  calls_->timeout_ms = static_cast<int>(call_timeout.count());
  calls_->cancellable.reset(g_cancellable_new());
}

GioNotifier::~GioNotifier() {
  calls_->stopped = true;
  calls_->waiting_for_bus.clear();
  g_cancellable_cancel(calls_->cancellable.get());
  // The cancelled calls report only on a later loop iteration, and at the end of the program
  // there is none: everything not answered yet is answered now. A call's own state goes when
  // its callback runs, and no longer holds an answer.
  auto unanswered = std::exchange(calls_->unanswered, {});
  for (auto& [id, done] : unanswered) done(Err(kStopped));
}

void GioNotifier::show_now(std::string title, std::optional<std::string> body, NotifyDone done) {
  // D-Bus strings are UTF-8 (the text ends at a NUL, as a C string does).
  if (!g_utf8_validate(title.c_str(), -1, nullptr) ||
      (body && !g_utf8_validate(body->c_str(), -1, nullptr))) {
    return done(Err("the text is not valid UTF-8"));
  }
  const std::uint64_t id = calls_->next_id++;
  calls_->unanswered.emplace(id, std::move(done));
  Note note{id, std::move(title), std::move(body)};
  if (calls_->bus) return ask_capabilities(calls_, std::move(note));
  calls_->waiting_for_bus.push_back(std::move(note));
  if (calls_->reaching_bus) return;
  calls_->reaching_bus = true;
  g_bus_get(G_BUS_TYPE_SESSION, calls_->cancellable.get(), &on_bus, new CallsPtr(calls_));
}

void GioNotifier::show(std::string_view title, std::optional<std::string_view> body,
                       NotifyDone done) {
  std::optional<std::string> body_text;
  if (body) body_text.emplace(*body);
  if (main_.on_main_thread())
    return show_now(std::string(title), std::move(body_text), std::move(done));
  // A job the loop refuses or drops unrun answers as it goes.
  auto answer = std::make_shared<PostedAnswer>(std::move(done));
  (void)main_.post([this, t = std::string(title), b = std::move(body_text), answer]() mutable {
    show_now(std::move(t), std::move(b), answer->take());
  });
}

}  // namespace vyx::platform::gtk
