// A native event delivery as page code sees it, in a real web view.
#include "platform/gtk/event_delivery.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "base/json_util.h"
#include "platform/gtk/gobject_ptr.h"
#include "support/main_loop.h"

namespace vyx::platform::gtk {
namespace {

using testing::iterate_until;

// A document the bridge did not set up, whose own script defined the delivery function: it keeps
// every call's arguments, all of them.
constexpr const char* kRecorderPage = R"(<!doctype html><script>
  window.calls = [];
  window.__VYX_IPC_DELIVER__ = (...args) => { window.calls.push(args); };
</script>)";

// What the document's script answers as text; empty when the call failed.
std::string evaluate(WebKitWebView* view, const char* script) {
  struct Call {
    bool done = false;
    std::string text;
  } call;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Call*>(data);
        ObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value) c->text = take_chars(jsc_value_to_string(value.get()));
        c->done = true;
      },
      &call);
  EXPECT_TRUE(iterate_until([&] { return call.done; })) << script;
  return call.text;
}

TEST(EventDelivery, HandsThePageTheEventNameAndPayloadOnly) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
  bool loaded = false;
  auto view = sink_object(WEBKIT_WEB_VIEW(webkit_web_view_new()));
  g_signal_connect(view.get(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view.get(), kRecorderPage, nullptr);
  ASSERT_TRUE(iterate_until([&] { return loaded; }));
  ASSERT_EQ(evaluate(view.get(), "JSON.stringify(window.calls)"), "[]");

  const std::string payload = R"({"n":1,"s":"ä \"q\""})";
  deliver_to_view(view.get(), "session:changed", payload);

  std::string calls;
  ASSERT_TRUE(iterate_until(
      [&] { return (calls = evaluate(view.get(), "JSON.stringify(window.calls)")) != "[]"; }));
  // One call with exactly two arguments: nothing else, a secret least of all, reaches the page.
  EXPECT_EQ(json::parse(calls, nullptr, false),
            json::array({json::array({"session:changed", payload})}))
      << calls;
}

}  // namespace
}  // namespace vyx::platform::gtk
