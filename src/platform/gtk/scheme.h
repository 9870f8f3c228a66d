// The "app" scheme: every page and asset of the web views, answered from the embedded store.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "assets/asset_store.h"
#include "platform/gtk/app_origin.h"

namespace vyx::platform::gtk {

// Answers "app" requests of every web view of the context; HTML answers carry the policy.
// The store must outlive the context.
void register_app_scheme(WebKitWebContext* context, std::string content_security_policy,
                         const assets::AssetStore& store);

}  // namespace vyx::platform::gtk
