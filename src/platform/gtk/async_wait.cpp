/*
 * Runs one GIO asynchronous call on a fresh main context pushed as this thread's default,
 * iterating it until on_ready stores the result or a timer fires. On time-out the call is
 * cancelled and the context iterated again for the grace period. The Pending record is shared by
 * waiter and callback, so a completion after the waiter returned still has a live record to write
 * to.
 */
#include "platform/gtk/async_wait.h"

#include <memory>

namespace vyx::platform::gtk {

namespace {

// Shared by the waiter and the callback: an abandoned call may still complete later.
struct Pending {
  ObjectPtr<GAsyncResult> result;
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the heap box handed to `start`, so it is freed when the callback runs; Pending
  // itself lives until both sides drop it.
  std::unique_ptr<std::shared_ptr<Pending>> box(static_cast<std::shared_ptr<Pending>*>(data));
  (*box)->result = ref_object(result);
}

void destroy_source(GSource* source) {
  // Destroying detaches the timer from its context before the last reference goes, so a timer that
  // has not fired cannot later write to the `expired` flag of a finished frame.
  g_source_destroy(source);
  g_source_unref(source);
}
using SourcePtr = Owned<GSource, destroy_source>;

void unref_context(GMainContext* context) {
  g_main_context_unref(context);
}
using ContextPtr = Owned<GMainContext, unref_context>;

// The private context as the thread default, for the life of the scope.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* context) : context_(context) {
    // Pushed before the call starts, since GIO delivers the callback on the thread-default context
    // of the starting thread; the destructor pops it on every return path.
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefault() { g_main_context_pop_thread_default(context_); }
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;

 private:
  GMainContext* context_;
};

// Iterates the context until the call completed or the time has passed; false on time-out.
bool iterate_until_done(GMainContext* context, const Pending& pending,
                        std::chrono::milliseconds timeout) {
  bool expired = false;
  // Iteration blocks (TRUE) until some source is ready, so each pass wakes on either the callback
  // or this timer.
  SourcePtr timer(g_timeout_source_new(static_cast<guint>(timeout.count())));
  g_source_set_callback(
      timer.get(),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer.get(), context);
  while (!pending.result && !expired) g_main_context_iteration(context, TRUE);
  // Reports completion, not success: a result that lands in the same pass as the timer still
  // counts.
  return static_cast<bool>(pending.result);
}

}  // namespace

AsyncOutcome wait_async(const AsyncStart& start, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds grace) {
  ContextPtr context(g_main_context_new());
  ThreadDefault scope(context.get());
  ObjectPtr<GCancellable> cancellable(g_cancellable_new());
  auto pending = std::make_shared<Pending>();

  start(cancellable.get(), on_ready, new std::shared_ptr<Pending>(pending));

  AsyncOutcome outcome;
  if (!iterate_until_done(context.get(), *pending, timeout)) {
    outcome.timed_out = true;
    g_cancellable_cancel(cancellable.get());
    // A fresh timer bounds this second wait; if the call still has not completed, the result stays
    // null.
    iterate_until_done(context.get(), *pending, grace);
  }
  outcome.result = std::move(pending->result);
  return outcome;
}

}  // namespace vyx::platform::gtk
