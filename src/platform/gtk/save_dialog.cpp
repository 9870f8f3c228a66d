/*
 * Shows a GTK save dialog on behalf of a waiting thread. ask posts open_now to the main queue and
 * blocks on a promise. open_now builds and shows the dialog and records it in open_. on_response
 * turns the user's choice into an answer, and finish settles the promise once and schedules the
 * dialog's destruction. close and the destructor settle every dialog still pending with the
 * stopped error, so no caller waits forever.
 */
#include "platform/gtk/save_dialog.h"

#include <algorithm>
#include <future>

#include "platform/gtk/gobject_ptr.h"

namespace vyx::platform::gtk {

namespace {

constexpr std::string_view kStopped = "event loop stopped";

using Answer = Result<std::optional<SaveLocation>>;

// The URI is always filled; the path is set only when GIO can map the file to a local path.
SaveLocation location_of(GFile* file) {
  SaveLocation location;
  location.uri = take_chars(g_file_get_uri(file));
  // Null for a location that only GIO can reach (a remote share, say).
  if (char* path = g_file_get_path(file)) location.path = std::filesystem::path(take_chars(path));
  return location;
}

}  // namespace

struct GtkSaveDialog::Open {
  GtkSaveDialog* owner = nullptr;
  ObjectPtr<GtkFileChooserNative> dialog;
  std::promise<Answer> answer;
  bool done = false;
};

GtkSaveDialog::~GtkSaveDialog() {
  // Answers whoever still waits; the dialogs themselves go with the loop.
  for (auto& open : open_) {
    // The promise can be set only once, so the done flag is what keeps this from throwing for
    // dialogs already answered.
    if (!open->done) open->answer.set_value(Err(std::string(kStopped)));
    open->done = true;
  }
}

Result<std::optional<SaveLocation>> GtkSaveDialog::ask(const SaveRequest& request) {
  // The caller blocks on the future while open_now must run on the main thread, so waiting there
  // would never be answered.
  if (queue_.on_main_thread()) return Err("save dialog: not on the main thread");
  auto open = std::make_shared<Open>();
  open->owner = this;
  auto answer = open->answer.get_future();
  // Dropped unrun (the loop stopped): the promise breaks and wakes us.
  if (!queue_.post([this, request, open = std::move(open)]() mutable {
        open_now(request, std::move(open));
      })) {
    return Err(std::string(kStopped));
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Err(std::string(kStopped));
  }
}

void GtkSaveDialog::open_now(const SaveRequest& request, std::shared_ptr<Open> open) {
  // A post queued before close() can still run afterwards; it is answered at once rather than
  // showing a dialog nobody will tear down.
  if (closed_) {
    open->answer.set_value(Err(std::string(kStopped)));
    return;
  }
  // Title, parent and starting folder stay the dialog's own defaults.
  open->dialog.reset(gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                 nullptr, nullptr));
  auto* chooser = GTK_FILE_CHOOSER(open->dialog.get());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  if (request.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, request.filter->name.c_str());
    gtk_file_filter_add_pattern(filter, ("*." + request.filter->extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // The raw Open pointer stays valid because open_ holds it until finish or close has disconnected
  // this handler.
  g_signal_connect(open->dialog.get(), "response", G_CALLBACK(&GtkSaveDialog::on_response),
                   open.get());
  open_.push_back(open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->dialog.get()));
}

void GtkSaveDialog::on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto& open = *static_cast<Open*>(data);
  // Cancel, closing the window, or an accept without a file all answer an empty location rather
  // than an error.
  Answer answer = std::optional<SaveLocation>();
  if (response == GTK_RESPONSE_ACCEPT) {
    ObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    if (file) answer = std::optional<SaveLocation>(location_of(file.get()));
  }
  open.owner->finish(open, std::move(answer));
}

void GtkSaveDialog::finish(Open& open, Answer answer) {
  if (open.done) return;
  open.done = true;
  // Disconnecting first means a second response from the same dialog can no longer reach this
  // Open.
  g_signal_handlers_disconnect_by_data(open.dialog.get(), &open);
  open.answer.set_value(std::move(answer));
  auto it =
      std::find_if(open_.begin(), open_.end(), [&](const auto& o) { return o.get() == &open; });
  // After close() the list no longer holds this Open, and close has already destroyed its dialog.
  if (it == open_.end()) return;
  // Not freed inside its own signal: the last reference goes once the emission is over.
  GtkFileChooserNative* dialog = open.dialog.release();
  g_idle_add(
      [](gpointer d) {
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(d));
        g_object_unref(d);
        return G_SOURCE_REMOVE;
      },
      dialog);
  // The erase may drop the last reference to the Open, which is why the dialog pointer was taken
  // out of it first.
  open_.erase(it);
}

void GtkSaveDialog::close() {
  closed_ = true;
  // The list is moved out before the loop, so any finish that runs meanwhile finds nothing to
  // erase.
  auto open = std::move(open_);
  open_.clear();
  for (auto& o : open) {
    if (o->done) continue;
    o->done = true;
    g_signal_handlers_disconnect_by_data(o->dialog.get(), o.get());
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(o->dialog.get()));
    o->answer.set_value(Err(std::string(kStopped)));
  }
}

}  // namespace vyx::platform::gtk
