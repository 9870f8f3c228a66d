#include "platform/gtk/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <limits>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

namespace {

constexpr std::string_view kStopped = "event loop stopped";

GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD)
                            : nullptr;
}

// What we serve while we own the clipboard; freed by GTK when another owner takes over.
void serve_text(GtkClipboard*, GtkSelectionData* data, guint, gpointer text) {
  const auto* s = static_cast<const std::string*>(text);
  gtk_selection_data_set_text(data, s->data(), static_cast<gint>(s->size()));
}
void drop_text(GtkClipboard*, gpointer text) {
  delete static_cast<std::string*>(text);
}

// Takes the clipboard with the text on offer in every text form GTK knows.
bool own_with(GtkClipboard* clipboard, std::string text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* owned = new std::string(std::move(text));
  // On failure GTK has not taken the data: it stays ours to free.
  const bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                                 serve_text, drop_text, owned);
  gtk_target_table_free(targets, count);
  if (!taken) delete owned;
  return taken;
}

Status write_now(std::string text) {
  GtkClipboard* clipboard = system_clipboard();
  if (clipboard == nullptr) return Err("no display");
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<gint>::max())) {
    return Err("text too large");
  }
  if (!own_with(clipboard, std::move(text))) return Err("could not take the clipboard");
  // A clipboard manager may keep the text after we exit, as other desktops do.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

// The UTF8_STRING form as the owner sent it: GTK's own text reading turns CR LF and lone CRs
// into LF, and the clearing task compares byte for byte. Owners that offer no UTF8_STRING are
// read through GTK's conversions.
Result<std::string> read_now() {
  GtkClipboard* clipboard = system_clipboard();
  if (clipboard == nullptr) return Err("no display");
  GtkSelectionData* data =
      gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("UTF8_STRING"));
  if (data != nullptr) {
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::optional<std::string> text;
    if (length >= 0 && gtk_selection_data_get_format(data) == 8) {
      text.emplace(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
      // A C string's terminator sent along is not part of the text.
      while (!text->empty() && text->back() == '\0') text->pop_back();
    }
    gtk_selection_data_free(data);
    if (text) return std::move(*text);
  }
  CharsPtr text(gtk_clipboard_wait_for_text(clipboard));
  if (!text) return Err("the clipboard holds no text");
  return std::string(text.get());
}

// gtk_clipboard_clear gives up only a selection we own: take it first, so that the text is
// gone even when another program (a clipboard manager) holds it now.
Status clear_now() {
  GtkClipboard* clipboard = system_clipboard();
  if (clipboard == nullptr) return Err("no display");
  if (!own_with(clipboard, std::string())) return Err("could not take the clipboard");
  gtk_clipboard_clear(clipboard);
  return {};
}

}  // namespace

Status GtkTextClipboard::write_text(std::string_view text) {
  auto r = queue_.call([t = std::string(text)]() mutable { return write_now(std::move(t)); });
  return r ? std::move(*r) : Status(Err(std::string(kStopped)));
}

Result<std::string> GtkTextClipboard::read_text() {
  auto r = queue_.call([] { return read_now(); });
  return r ? std::move(*r) : Result<std::string>(Err(std::string(kStopped)));
}

Status GtkTextClipboard::clear() {
  auto r = queue_.call([] { return clear_now(); });
  return r ? std::move(*r) : Status(Err(std::string(kStopped)));
}

}  // namespace vyx::platform::gtk
