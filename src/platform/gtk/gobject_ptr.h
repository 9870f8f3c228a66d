// Owning handles for GLib, GObject and WebKit values: one unref per handle, moves only.
#pragma once

#include <glib-object.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace vyx::platform::gtk {

// A handle that calls Free on the pointer it owns.
template <class T, void (*Free)(T*)>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller already holds (a "transfer full" return value).
  explicit Owned(T* p) noexcept : p_(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T* release() noexcept { return std::exchange(p_, nullptr); }
  void reset(T* p = nullptr) noexcept {
    if (T* old = std::exchange(p_, p)) Free(old);
  }
  // For out parameters such as GError**.
  T** out() noexcept {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

namespace detail {
template <class T>
void unref_object(T* p) {
  g_object_unref(p);
}
inline void free_chars(char* p) {
  g_free(p);
}
inline void free_error(GError* e) {
  g_error_free(e);
}
inline void unref_bytes(GBytes* b) {
  g_bytes_unref(b);
}
inline void unref_variant(GVariant* v) {
  g_variant_unref(v);
}
inline void unref_reply(WebKitScriptMessageReply* r) {
  webkit_script_message_reply_unref(r);
}
inline void unref_user_script(WebKitUserScript* s) {
  webkit_user_script_unref(s);
}
inline void free_strv(char** v) {
  g_strfreev(v);
}
}  // namespace detail

// A GObject of type T with one strong reference.
template <class T>
using ObjectPtr = Owned<T, detail::unref_object<T>>;

// Adds a reference and wraps it ("transfer none" values that we keep).
template <class T>
ObjectPtr<T> ref_object(T* p) {
  if (p != nullptr) g_object_ref(p);
  return ObjectPtr<T>(p);
}

// Sinks a newly made object's floating reference (a widget without a parent) and wraps it.
template <class T>
ObjectPtr<T> sink_object(T* p) {
  if (p != nullptr) g_object_ref_sink(p);
  return ObjectPtr<T>(p);
}

using CharsPtr = Owned<char, detail::free_chars>;
using ErrorPtr = Owned<GError, detail::free_error>;
using BytesPtr = Owned<GBytes, detail::unref_bytes>;
using VariantPtr = Owned<GVariant, detail::unref_variant>;
using ReplyPtr = Owned<WebKitScriptMessageReply, detail::unref_reply>;
using UserScriptPtr = Owned<WebKitUserScript, detail::unref_user_script>;
using StrvPtr = Owned<char*, detail::free_strv>;

// The text of a g_malloc'ed string, freed here; empty for null.
inline std::string take_chars(char* p) {
  CharsPtr owned(p);
  return p != nullptr ? std::string(p) : std::string();
}

// The message of a GError, or the fallback text when there is none.
inline std::string error_text(const ErrorPtr& e, std::string_view fallback = "unknown error") {
  return e ? std::string(e->message) : std::string(fallback);
}

}  // namespace vyx::platform::gtk
