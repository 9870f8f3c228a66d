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

// Notifications waiting to be sent, in the order they were shown. One at a time goes through
// its calls up to the sending of its Notify, so the service receives them in that order. Used
// on the main thread only; every call under way holds a reference.
struct NotifyQueue {
  struct Note {
    std::uint64_t id = 0;
    std::string title;
    std::optional<std::string> body;
  };

  std::string app_name;
  ObjectPtr<GCancellable> cancellable;
  std::deque<Note> waiting;
  // The answer of every notification shown and not answered yet, waiting or under way, by id
  // (in the order shown). Only these are ever called, each once.
  std::map<std::uint64_t, NotifyDone> unanswered;
  std::uint64_t next_id = 0;
  bool busy = false;     // the front notification is between its first call and its Notify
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

using QueuePtr = std::shared_ptr<NotifyQueue>;
using Note = NotifyQueue::Note;

// One notification on its way; each callback takes it over and passes it on.
struct Step {
  QueuePtr queue;
  Note note;
  ObjectPtr<GDBusConnection> bus;
};

void pump(const QueuePtr& queue);

bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

Status failure(const GError* error) {
  return Err(std::string(error != nullptr ? error->message : "unknown D-Bus failure"));
}

// A Notify under way.
struct Sent {
  QueuePtr queue;
  std::uint64_t id = 0;
};

// The front notification is sent, or failed before it could be: the next one may go.
void next(std::unique_ptr<Step> step, const GError* error = nullptr) {
  const QueuePtr queue = std::move(step->queue);
  const std::uint64_t id = step->note.id;
  step.reset();
  // A cancelled call: the notifier is gone and has answered everything itself.
  if (cancelled(error) || queue->stopped) return;
  if (error != nullptr) queue->answer(id, failure(error));
  queue->busy = false;
  pump(queue);
}

// The service's answer to Notify is the notification's outcome.
void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
  ErrorPtr error;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  sent->queue->answer(sent->id, reply ? Status() : failure(error.get()));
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
  if (!capabilities) return next(std::move(step), error.get());

  Note& note = step->note;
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
  GVariant* args = g_variant_new("(susssasa{sv}i)", step->queue->app_name.c_str(), 0u, "",
                                 note.title.c_str(), body, &actions, &hints, -1);
  g_dbus_connection_call(step->bus.get(), kService, kPath, kInterface, "Notify", args,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         step->queue->cancellable.get(), &on_notified,
                         new Sent{step->queue, note.id});
  next(std::move(step));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Step> step(static_cast<Step*>(data));
  ErrorPtr error;
  step->bus.reset(g_bus_get_finish(result, error.out()));
  if (!step->bus) return next(std::move(step), error.get());
  GDBusConnection* bus = step->bus.get();
  GCancellable* cancellable = step->queue->cancellable.get();
  g_dbus_connection_call(bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                         &on_capabilities, step.release());
}

void pump(const QueuePtr& queue) {
  if (queue->busy || queue->waiting.empty()) return;
  queue->busy = true;
  auto step = std::make_unique<Step>(Step{queue, std::move(queue->waiting.front()), {}});
  queue->waiting.pop_front();
  GCancellable* cancellable = queue->cancellable.get();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable, &on_bus, step.release());
}

}  // namespace

GioNotifier::GioNotifier(MainQueue& queue, std::string app_name)
    : main_(queue), queue_(std::make_shared<NotifyQueue>()) {
  queue_->app_name = std::move(app_name);
  queue_->cancellable.reset(g_cancellable_new());
}

GioNotifier::~GioNotifier() {
  queue_->stopped = true;
  g_cancellable_cancel(queue_->cancellable.get());
  // The cancelled calls report only on a later loop iteration, and at the end of the program
  // there is none: everything not answered yet is answered now. A call's own state goes when
  // its callback runs, and no longer holds an answer.
  queue_->waiting.clear();
  auto unanswered = std::exchange(queue_->unanswered, {});
  for (auto& [id, done] : unanswered) done(Err(kStopped));
}

void GioNotifier::show_now(std::string title, std::optional<std::string> body, NotifyDone done) {
  // D-Bus strings are UTF-8 (the text ends at a NUL, as a C string does).
  if (!g_utf8_validate(title.c_str(), -1, nullptr) ||
      (body && !g_utf8_validate(body->c_str(), -1, nullptr))) {
    return done(Err("the text is not valid UTF-8"));
  }
  const std::uint64_t id = queue_->next_id++;
  queue_->unanswered.emplace(id, std::move(done));
  queue_->waiting.push_back(Note{id, std::move(title), std::move(body)});
  pump(queue_);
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
