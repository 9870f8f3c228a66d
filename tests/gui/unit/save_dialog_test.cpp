// The GTK save dialog on the test X server, answered from inside the process the way a user
// would: the caller waits off the main thread while the loop keeps running.
#include "platform/gtk/save_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace vyx::platform::gtk {
namespace {

using testing::iterate_until;

using Answer = Result<std::optional<SaveLocation>>;

// Returns the last mapped file chooser dialog among GTK's top-level windows, or null when none is
// on screen. Only the list is freed here, not the windows it names.
GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(w) && gtk_widget_get_mapped(w)) found = w;
  }
  g_list_free(windows);
  return found;
}

// The test thread runs the GTK main loop through queue_, while caller_ blocks in dialogs_.ask.
// This is what lets the dialog be answered from here.
class SaveDialogOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display the test is skipped before the queue is opened.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
    queue_.open();
  }
  void TearDown() override { release_caller(); }

  // A caller still waiting after a failure must not hang the test.
  void release_caller() {
    if (!caller_.joinable()) return;
    // If the caller still waits, closing the dialogs releases it. iterate_until keeps the loop
    // running until done_ is set, so the join cannot block.
    if (!done_) {
      dialogs_.close();
      iterate_until([&] { return done_.load(); });
    }
    caller_.join();
  }

  // Asks from another thread and waits for the dialog to be on screen.
  GtkWidget* ask(SaveRequest request) {
    // The request is copied into the thread, because the parameter is gone once ask returns.
    caller_ = std::thread([this, request] {
      answer_ = dialogs_.ask(request);
      done_ = true;
    });
    GtkWidget* chooser = nullptr;
    // The chooser is assigned inside the predicate, so the window that was found is kept once it
    // appears.
    EXPECT_TRUE(iterate_until([&] { return (chooser = shown_chooser()) != nullptr; }));
    return chooser;
  }
  Answer answer() {
    EXPECT_TRUE(iterate_until([&] { return done_.load(); }));
    release_caller();
    return answer_;
  }

  // queue_ is declared before dialogs_, so it is built first and destroyed last.
  MainQueue queue_;  // this thread runs the loop
  GtkSaveDialog dialogs_{queue_};
  std::thread caller_;
  std::atomic<bool> done_{false};
  Answer answer_;
};

TEST_F(SaveDialogOnX, ProposesNameAndFilterAndAnswersTheChosenFile) {
  testing::TempDir dir;
  GtkWidget* window = ask({"a_b_c.csv", FileFilter{"CSV", "csv"}});
  ASSERT_NE(window, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(window);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  {
    char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "a_b_c.csv");
    g_free(name);
  }
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "CSV");
  g_slist_free(filters);

  ASSERT_TRUE(gtk_file_chooser_set_current_folder(chooser, dir.path().c_str()));
  gtk_file_chooser_set_current_name(chooser, "out.csv");
  // The chooser ignores "Save" while it still loads the new folder: press it until it answers.
  ASSERT_TRUE(iterate_until([&] {
    // done_ is checked first, so a window that already answered is never pressed again.
    if (done_) return true;
    // Responds only while this same window is still mapped.
    if (shown_chooser() == window) gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
    // Up to 50 loop iterations of about a millisecond each give the folder time to load before the
    // next press.
    for (int i = 0; i < 50 && !done_; ++i) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return done_.load();
  }));

  const Answer got = answer();
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_TRUE(got.value().has_value());
  // The answer carries both the chosen path and its file URI.
  EXPECT_EQ(got.value()->path, dir / "out.csv");
  EXPECT_EQ(got.value()->uri, "file://" + (dir / "out.csv").string());
}

TEST_F(SaveDialogOnX, CancelAnswersNothing) {
  GtkWidget* window = ask({"export", std::nullopt});
  ASSERT_NE(window, nullptr);
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(window));
  // With no filter in the request, the chooser gets no filters at all.
  EXPECT_EQ(filters, nullptr);
  g_slist_free(filters);
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
  const Answer got = answer();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(got.value().has_value());
}

TEST_F(SaveDialogOnX, ClosingReleasesTheWaiterAndRefusesLaterAsks) {
  ASSERT_NE(ask({"x.txt", FileFilter{"Metin", "txt"}}), nullptr);
  dialogs_.close();
  const Answer got = answer();
  ASSERT_FALSE(got.ok());
  // Closing while the dialog is open answers the waiter with this exact error and takes the
  // chooser off screen.
  EXPECT_EQ(got.error(), "event loop stopped");
  EXPECT_TRUE(iterate_until([] { return shown_chooser() == nullptr; }));

  Answer later;
  std::atomic<bool> later_done{false};
  // After close, a new ask from another thread is refused instead of showing a dialog.
  std::thread other([&] {
    later = dialogs_.ask({"y.txt", std::nullopt});
    later_done = true;
  });
  EXPECT_TRUE(iterate_until([&] { return later_done.load(); }));
  other.join();
  EXPECT_FALSE(later.ok());
}

TEST_F(SaveDialogOnX, RefusedOnTheMainThread) {
  // Asked from the loop's own thread, the call answers with an error at once, because a blocking
  // ask there could not be served by the loop it would block.
  const Answer got = dialogs_.ask({"x.txt", std::nullopt});
  EXPECT_FALSE(got.ok());
}

}  // namespace
}  // namespace vyx::platform::gtk
