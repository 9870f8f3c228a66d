// The save dialog on GTK: a GtkFileChooserNative in save mode (the desktop portal's dialog where
// there is one, GTK's own otherwise), with overwrite confirmation.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/gtk/main_queue.h"
#include "platform/save_dialog.h"

namespace vyx::platform::gtk {

class GtkSaveDialog final : public SaveDialog {
 public:
  explicit GtkSaveDialog(MainQueue& queue) : queue_(queue) {}
  ~GtkSaveDialog() override;
  GtkSaveDialog(const GtkSaveDialog&) = delete;
  GtkSaveDialog& operator=(const GtkSaveDialog&) = delete;

  // The dialog is made and shown on the main thread; the caller waits for the user's answer
  // without holding that thread up. Refused on the main thread itself.
  Result<std::optional<SaveLocation>> ask(const SaveRequest& request) override;

  // Main thread, before the loop goes away: every open dialog is closed and its caller told so;
  // later asks fail.
  void close();

  struct Open;  // one dialog on screen

 private:
  void open_now(const SaveRequest& request, std::shared_ptr<Open> open);
  static void on_response(GtkNativeDialog* dialog, int response, gpointer data);
  void finish(Open& open, Result<std::optional<SaveLocation>> answer);

  MainQueue& queue_;
  bool closed_ = false;                      // main thread only
  std::vector<std::shared_ptr<Open>> open_;  // main thread only
};

}  // namespace vyx::platform::gtk
