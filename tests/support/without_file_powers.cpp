/*
 * Runs a callback on a new thread after clearing three file-override capabilities from that
 * thread's effective set, joins the thread, and reports whether the clearing worked.
 */
#include "support/without_file_powers.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace vyx::testing {

bool run_without_file_powers(const std::function<void()>& body) {
  bool dropped = false;
  // Capabilities are per thread: the rest of the process keeps its own.
  std::thread worker([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, caps) != 0) return;
    for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      // cap / 32 picks the 32-bit word of the set and cap % 32 the bit within it; the permitted
      // bits are left as they were.
      caps[cap / 32].effective &= ~(1U << (cap % 32));
    }
    if (::syscall(SYS_capset, &header, caps) != 0) return;
    dropped = true;
    body();
  });
  worker.join();
  return dropped;
}

}  // namespace vyx::testing
