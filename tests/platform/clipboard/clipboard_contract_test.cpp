// The clipboard contract against GTK's CLIPBOARD selection on the test session's X server. The
// other program is a second connection to the same display, owned by this process.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_clipboard.h"
#include "platform/gtk/main_queue.h"
#include "support/clipboard_contract.h"

namespace vyx::testing {
namespace {

using platform::gtk::ObjectPtr;

bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

class GtkClipboardKind {
 public:
  GtkClipboardKind() {
    if (!gtk_ready()) return;
    queue_ = std::make_unique<platform::gtk::MainQueue>();  // this thread is the main thread
    queue_->open();
    clipboard_ = std::make_unique<platform::gtk::GtkTextClipboard>(*queue_);
    other_ = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
  }
  ~GtkClipboardKind() {
    if (other_ != nullptr) gdk_display_close(other_);
  }
  GtkClipboardKind(const GtkClipboardKind&) = delete;
  GtkClipboardKind& operator=(const GtkClipboardKind&) = delete;

  std::optional<std::string> unavailable() {
    if (!gtk_ready()) return "no X display: run the tests through scripts/run-tests.sh";
    if (other_ == nullptr) return "cannot open a second connection to the display";
    return std::nullopt;
  }
  platform::Clipboard& clipboard() { return *clipboard_; }

  void copy_elsewhere(const std::string& text) {
    gtk_clipboard_set_text(other_clipboard(), text.c_str(), static_cast<gint>(text.size()));
    settle();
  }
  void copy_image_elsewhere() {
    ObjectPtr<GdkPixbuf> image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4));
    gdk_pixbuf_fill(image.get(), 0x336699ff);
    gtk_clipboard_set_image(other_clipboard(), image.get());
    settle();
  }

 private:
  GtkClipboard* other_clipboard() {
    return gtk_clipboard_get_for_display(other_, GDK_SELECTION_CLIPBOARD);
  }
  // The server has seen the new owner before our next request.
  void settle() { gdk_display_sync(other_); }

  std::unique_ptr<platform::gtk::MainQueue> queue_;
  std::unique_ptr<platform::gtk::GtkTextClipboard> clipboard_;
  GdkDisplay* other_ = nullptr;
};

INSTANTIATE_TYPED_TEST_SUITE_P(GtkClipboard, ClipboardContract, ::testing::Types<GtkClipboardKind>);

}  // namespace
}  // namespace vyx::testing
