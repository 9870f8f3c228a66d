/*
 * Formats an errno value as the C library's message followed by the number in parentheses.
 */
#include "base/os_error.h"

#include <cstring>

namespace vyx {

std::string os_error_text(int errno_value) {
  return std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) +
         ")";
}

}  // namespace vyx
