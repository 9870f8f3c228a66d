// Native events on their way into a web view's document.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace vyx::platform::gtk {

// Calls the document's `window.__VYX_IPC_DELIVER__`, if it has one, with the event name and the
// payload (JSON text) and nothing else: whatever document the view shows by the time the call
// runs gets it, and page code may have defined that function there.
void deliver_to_view(WebKitWebView* view, std::string_view event, std::string_view payload_json);

}  // namespace vyx::platform::gtk
