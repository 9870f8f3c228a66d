#include "platform/gtk/reply_responder.h"

#include "platform/gtk/bridge.h"

namespace vyx::platform::gtk {

// The WebKit side of the reply: made, used and released on the main thread only.
struct ReplyResponder::Channel {
  ReplyPtr reply;
  ObjectPtr<JSCContext> context;
  std::weak_ptr<const void> page;

  void send(const std::string& text) {
    if (page.expired()) return;  // its window is gone: nobody to answer
    ObjectPtr<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

ReplyResponder::ReplyResponder(MainQueue& queue, WebKitScriptMessageReply* reply,
                               JSCContext* context, std::weak_ptr<const void> page)
    : queue_(queue), channel_(owned_on_main(queue, new Channel{})) {
  channel_->reply.reset(webkit_script_message_reply_ref(reply));
  channel_->context = ref_object(context);
  channel_->page = std::move(page);
}

ReplyResponder::~ReplyResponder() {
  if (!answered_.load()) finish(failure_reply(json("command ended without an answer")));
}

void ReplyResponder::resolve(std::string json_text) {
  finish(success_reply(json_text));
}

void ReplyResponder::reject(json value) {
  finish(failure_reply(value));
}

void ReplyResponder::finish(std::string reply_text) {
  if (answered_.exchange(true)) return;
  // Only the first answer gets here; the channel leaves this responder with it, so whatever
  // becomes of the responder meanwhile, the queued send finds its channel alive.
  std::shared_ptr<Channel> channel = std::move(channel_);
  if (queue_.on_main_thread()) {
    channel->send(reply_text);
    return;
  }
  (void)queue_.post([channel = std::move(channel), text = std::move(reply_text)]() mutable {
    channel->send(text);
    channel.reset();  // released here, on the main thread
  });
}

}  // namespace vyx::platform::gtk
