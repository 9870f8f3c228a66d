#include "platform/gtk/posted_text.h"

#include <cmath>

#include "platform/gtk/bridge.h"

namespace vyx::platform::gtk {

namespace {

using ValuePtr = ObjectPtr<JSCValue>;

// The string's length in UTF-16 units, read without converting it: its "length" property.
double text_length(JSCValue* value) {
  ValuePtr length(jsc_value_object_get_property(value, "length"));
  return length ? jsc_value_to_double(length.get()) : NAN;
}

}  // namespace

std::string_view PostedText::body() const noexcept {
  if (!bytes_) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes_.get(), &size));
  return skip_ <= size ? std::string_view(data + skip_, size - skip_) : std::string_view();
}

Result<PostedText, PostRefusal> read_posted_text(JSCValue* value, std::string_view token,
                                                 std::size_t max_body_bytes) {
  if (!jsc_value_is_string(value)) return Err(PostRefusal::NotText);
  const double units = text_length(value);
  if (token.empty() || !(units >= static_cast<double>(token.size()))) {
    return Err(PostRefusal::ForeignFrame);
  }
  // The value lives in the UI process's own script context, which page code never reaches:
  // its String.prototype.slice is the built-in one.
  ValuePtr head(jsc_value_object_invoke_method(value, "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                               static_cast<int>(token.size()), G_TYPE_NONE));
  CharsPtr head_text(head && jsc_value_is_string(head.get()) ? jsc_value_to_string(head.get())
                                                             : nullptr);
  const auto rest = head_text ? strip_token(head_text.get(), token) : std::nullopt;
  if (!rest || !rest->empty()) return Err(PostRefusal::ForeignFrame);
  // Every UTF-16 unit is at least one UTF-8 byte.
  if (units - static_cast<double>(token.size()) > static_cast<double>(max_body_bytes)) {
    return Err(PostRefusal::TooLarge);
  }
  BytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return Err(PostRefusal::NotText);
  return PostedText(std::move(bytes), token.size());
}

}  // namespace vyx::platform::gtk
