// The clocks the session lock reads: injectable so tests can move time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vyx {

struct Clocks {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
    return std::chrono::steady_clock::now();
  };
  // Whole seconds since 1970-01-01 UTC; 0 before 1970.
  std::function<std::uint64_t()> unix_now_secs = [] {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(s);
  };
};

// A clock that tests set by hand.
class ManualClocks {
 public:
  Clocks clocks() {
    return Clocks{[this] { return mono_.load(); }, [this] { return wall_.load(); }};
  }
  void advance(std::chrono::seconds d) {
    mono_.store(mono_.load() + d);
    wall_.store(wall_.load() + static_cast<std::uint64_t>(d.count()));
  }
  void advance_wall_only(std::int64_t secs) {
    wall_.store(static_cast<std::uint64_t>(static_cast<std::int64_t>(wall_.load()) + secs));
  }

 private:
  std::atomic<std::chrono::steady_clock::time_point> mono_{std::chrono::steady_clock::time_point{} +
                                                           std::chrono::hours(1000)};
  std::atomic<std::uint64_t> wall_{1'797'206'400};
};

}  // namespace vyx
