// The answer channel of one page invoke: a script message reply, answered on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_queue.h"
#include "platform/platform.h"

namespace vyx::platform::gtk {

class ReplyResponder final : public Responder {
 public:
  // Main thread. Keeps its own references to the reply and its script context; `page` expires
  // when the calling window goes away, after which the reply is released unanswered.
  ReplyResponder(MainQueue& queue, WebKitScriptMessageReply* reply, JSCContext* context,
                 std::weak_ptr<const void> page);
  // An invoke nobody answered still settles the page's promise.
  ~ReplyResponder() override;

  void resolve(std::string json_text) override;
  void reject(json value) override;

 private:
  struct Channel;
  void finish(std::string reply_text);

  MainQueue& queue_;
  // Handed over whole to the one answer, which sends and releases it on the main thread.
  std::shared_ptr<Channel> channel_;
  std::atomic<bool> answered_{false};
};

}  // namespace vyx::platform::gtk
