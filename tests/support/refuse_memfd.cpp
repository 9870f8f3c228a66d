/*
 * Fails every call with errno set to EACCES and returns -1, ignoring the name and flags.
 */
#include "support/refuse_memfd.h"

#include <cerrno>

namespace vyx::testing {

int refuse_memfd(const char*, unsigned int) {
  errno = EACCES;
  return -1;
}

}  // namespace vyx::testing
