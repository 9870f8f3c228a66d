/*
 * Hands one native event to a web view's document by running a short script body in which the
 * event name and the payload's JSON text are bound to the arguments e and p.
 */
#include "platform/gtk/event_delivery.h"

#include <string>

namespace vyx::platform::gtk {

namespace {

constexpr std::string_view kDeliveryBody =
    "const d = window.__VYX_IPC_DELIVER__; if (d) d(e, p); return null;";

}  // namespace

void deliver_to_view(WebKitWebView* view, std::string_view event, std::string_view payload_json) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "e", g_variant_new_string(std::string(event).c_str()));
  g_variant_dict_insert_value(&args, "p", g_variant_new_string(std::string(payload_json).c_str()));
  // No cancellable and no callback: nothing reports a failed call or a document without the
  // function.
  webkit_web_view_call_async_javascript_function(
      view, kDeliveryBody.data(), static_cast<gssize>(kDeliveryBody.size()),
      g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vyx::platform::gtk
