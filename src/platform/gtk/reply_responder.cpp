#include "platform/gtk/reply_responder.h"

#include "platform/gtk/bridge.h"

namespace vyx::platform::gtk {

// The WebKit side of the reply. Touched on the main thread only; when the loop has already
// stopped it is leaked on purpose rather than released on another thread.
struct ReplyResponder::Channel {
  ReplyPtr reply;
  ObjectPtr<JSCContext> context;

  void send(const std::string& text) {
    ObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

ReplyResponder::ReplyResponder(MainQueue& queue, WebKitScriptMessageReply* reply,
                               JSCContext* context)
    : queue_(queue), channel_(new Channel{}) {
  channel_->reply.reset(webkit_script_message_reply_ref(reply));
  channel_->context = ref_object(context);
}

ReplyResponder::~ReplyResponder() {
  if (!answered_.load()) finish(failure_reply(json("command ended without an answer")));
  if (channel_ == nullptr) return;
  if (queue_.on_main_thread()) {
    delete channel_;
  } else {
    Channel* channel = channel_;
    // Queued behind the answer, so the reply is released after it was sent. When the loop
    // is gone the channel is leaked rather than released off the main thread.
    (void)queue_.post([channel] { delete channel; });
  }
}

void ReplyResponder::resolve(std::string json_text) {
  finish(success_reply(json_text));
}

void ReplyResponder::reject(json value) {
  finish(failure_reply(value));
}

void ReplyResponder::finish(std::string reply_text) {
  if (answered_.exchange(true)) return;
  if (queue_.on_main_thread()) {
    channel_->send(reply_text);
    return;
  }
  Channel* channel = channel_;
  // The channel outlives this job: its deletion is posted after it (see the destructor).
  queue_.post([channel, text = std::move(reply_text)] { channel->send(text); });
}

}  // namespace vyx::platform::gtk
