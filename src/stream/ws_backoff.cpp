#include <algorithm>
#include <cmath>

#include "stream/ws.h"

namespace vyx {

std::chrono::nanoseconds next_backoff(std::chrono::nanoseconds current, const WsTimings& timings) {
  const double max_s = static_cast<double>(timings.backoff_max.count()) / 1e9;
  double s = static_cast<double>(current.count()) / 1e9 * timings.backoff_factor;
  // A factor that is not a number must not turn the wait into nonsense.
  if (!(s >= 0)) s = 0;
  s = std::min(s, max_s);
  return std::chrono::nanoseconds(std::llround(s * 1e9));
}

}  // namespace vyx
