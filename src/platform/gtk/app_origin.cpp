#include "platform/gtk/app_origin.h"

namespace vyx::platform::gtk {

bool is_app_uri(std::string_view uri) noexcept {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

std::string app_uri(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(kAppOrigin) + "/" + std::string(page);
}

}  // namespace vyx::platform::gtk
