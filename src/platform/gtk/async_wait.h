// Waits for one GIO-style asynchronous call from any thread, without the main loop and with a
// time-out, so that a service that never answers (a password prompt nobody sees) cannot hang us.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>

#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

struct AsyncOutcome {
  ObjectPtr<GAsyncResult> result;  // null when the call did not complete, even after cancelling
  bool timed_out = false;          // the call was cancelled at the time-out
};

// Starts the call with (cancellable, callback, user data). Its own callback fires on the calling
// thread.
using AsyncStart = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Runs the call to its end on a private main context that is the calling thread's default for
// the duration, iterated by this thread only. At `timeout` the call is cancelled and given
// `grace` more to complete; after that it is abandoned (its state is freed if it ever completes).
AsyncOutcome wait_async(const AsyncStart& start, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds grace = std::chrono::milliseconds(500));

}  // namespace vyx::platform::gtk
