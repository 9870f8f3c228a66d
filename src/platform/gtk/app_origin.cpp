/*
 * Tests and builds app document addresses from one prefix, and checks at compile time that the
 * injection pattern is that prefix plus '*'.
 */
#include "platform/gtk/app_origin.h"

namespace vyx::platform::gtk {

namespace {
constexpr std::string_view kPattern = kAppDocumentPattern;
static_assert(kPattern.size() == kAppDocumentPrefix.size() + 1 &&
                  kPattern.starts_with(kAppDocumentPrefix) && kPattern.ends_with('*'),
              "the injection pattern and the app documents are one set");
}  // namespace

bool is_app_uri(std::string_view uri) noexcept {
  return uri.starts_with(kAppDocumentPrefix);
}

std::string app_uri(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(kAppDocumentPrefix) + std::string(page);
}

}  // namespace vyx::platform::gtk
