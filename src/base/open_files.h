// The process's limit of open descriptors.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace vyx {

// Raises the soft limit of open descriptors to the hard one (to the kernel's ceiling when the
// hard one is unlimited) and answers the soft limit now in force. The usual soft limit of
// 1,024 is below what a burst of requests holds at once, and its sockets would leave no room
// for a file. That soft limit protects programs that wait with select(), whose descriptor sets
// end at 1,024; curl, GLib and this program wait with poll.
Result<std::uint64_t> raise_open_file_limit();

}  // namespace vyx
