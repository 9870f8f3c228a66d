// The text a page posts to the bridge's handler, read only as far as its checks need.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

// Refused before the text is converted: no text at all, a frame without the window's secret, or
// a message text longer than the limit.
enum class PostRefusal { NotText, ForeignFrame, TooLarge };

// A posted text that started with the secret: converted to UTF-8 once, held as it came.
class PostedText {
 public:
  PostedText() = default;
  PostedText(BytesPtr bytes, std::size_t skip) : bytes_(std::move(bytes)), skip_(skip) {}

  // The message text after the secret.
  std::string_view body() const noexcept;

 private:
  BytesPtr bytes_;
  std::size_t skip_ = 0;
};

// Reads the secret off the front of the posted string, and the string's length, without
// converting the rest; only a text that starts with `token` and whose message text fits in
// `max_body_bytes` is converted. A text that is longer in UTF-8 than in UTF-16 units passes
// here and is caught by the message reader's own limit.
Result<PostedText, PostRefusal> read_posted_text(JSCValue* value, std::string_view token,
                                                 std::size_t max_body_bytes);

}  // namespace vyx::platform::gtk
