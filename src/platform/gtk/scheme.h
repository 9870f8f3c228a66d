// The "app" scheme: every page and asset of the web views, answered from the embedded store.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/app_origin.h"

namespace vyx::platform::gtk {

// Answers "app" requests of every web view of the context; HTML answers carry the policy.
void register_app_scheme(WebKitWebContext* context, std::string content_security_policy);

}  // namespace vyx::platform::gtk
