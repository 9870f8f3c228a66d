/*
 * Checks whether bytes are valid UTF-8 using the utf8 library.
 */
#include "json_util.h"

#include "utf8.h"

namespace vyx {

bool is_valid_utf8(std::string_view bytes) noexcept {
  return utf8::is_valid(bytes);
}

}  // namespace vyx
