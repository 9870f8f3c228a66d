// The answer channel of one page invoke: a script message reply, answered on the main thread.
#pragma once

#include <atomic>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_queue.h"
#include "platform/platform.h"

namespace vyx::platform::gtk {

class ReplyResponder final : public Responder {
 public:
  // Main thread. Keeps its own references to the reply and its script context.
  ReplyResponder(MainQueue& queue, WebKitScriptMessageReply* reply, JSCContext* context);
  // An invoke nobody answered still settles the page's promise.
  ~ReplyResponder() override;

  void resolve(std::string json_text) override;
  void reject(json value) override;

 private:
  struct Channel;
  void finish(std::string reply_text);

  MainQueue& queue_;
  Channel* channel_;  // owned; released on the main thread only
  std::atomic<bool> answered_{false};
};

}  // namespace vyx::platform::gtk
