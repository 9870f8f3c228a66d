// A memfd_create that fails as on a kernel refusing executable memfds (vm.memfd_noexec=2), for
// the update package's fallback.
#pragma once

namespace vyx::testing {

int refuse_memfd(const char* name, unsigned int flags);

}  // namespace vyx::testing
