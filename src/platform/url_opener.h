// Hands a URL to the desktop's default handler for its scheme (the browser for web links).
#pragma once

#include <string_view>

#include "base/result.h"

namespace vyx::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the handler with the text exactly as given and returns without waiting for it.
  virtual Status open_url(std::string_view url) = 0;
};

class UnavailableUrlOpener final : public UrlOpener {
 public:
  Status open_url(std::string_view) override { return Err("no URL handler available"); }
};

}  // namespace vyx::platform
