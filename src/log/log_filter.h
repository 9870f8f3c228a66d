// The VYX_LOG filter: directives of a level, a target, or a target and a level.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace vyx::log {

class Filter {
 public:
  // The filter the environment asks for: "info" when unset or not valid Unicode; no directives
  // (nothing passes) when empty or made only of commas; "info" when any piece does not parse.
  static Filter from_env(const char* raw_value);
  // Parses comma-separated directives; nothing when a piece does not parse.
  static std::optional<Filter> parse(std::string_view directives);
  static Filter info();

  bool enabled(Level level, std::string_view target) const noexcept;
  // The most verbose level any directive lets through; none when nothing passes.
  std::optional<Level> max_level() const noexcept;

 private:
  struct Directive {
    std::string target;  // empty: every target
    int max = 0;         // 0 off, 1 error ... 5 trace
  };
  std::vector<Directive> directives_;  // most specific (longest target) first
};

}  // namespace vyx::log
