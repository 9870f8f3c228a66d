// The application icon compiled into the executable (generated from icons/ by the build).
#pragma once

#include <cstddef>
#include <span>

namespace vyx::platform::gtk {

struct EmbeddedIcon {
  int size;  // width and height in pixels
  const unsigned char* png;
  std::size_t png_size;
};

// Smallest first.
std::span<const EmbeddedIcon> embedded_icons();

}  // namespace vyx::platform::gtk
