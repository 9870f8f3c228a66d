// Waiting in GLib tests: the test's own thread runs the default main context meanwhile.
#pragma once

#include <glib.h>

#include "support/poll.h"

namespace vyx::testing {

// Runs what is pending on the default main context, then asks done(), until it answers true or
// the hang deadline passed; answers whether it did.
template <class F>
bool iterate_until(F done) {
  return poll_until(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      kHangDeadline, std::chrono::milliseconds(1));
}

}  // namespace vyx::testing
