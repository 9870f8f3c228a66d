/*
 * Runs curl_global_init once, however many threads call concurrently.
 */
#include "net/curl_handles.h"

#include <mutex>

namespace vyx::curl {

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace vyx::curl
