// The default URL handler of a private desktop set-up: a handler script registered for https
// writes down the one argument it was started with.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/gtk/gtk_url_opener.h"
#include "platform/gtk/main_queue.h"
#include "support/poll.h"
#include "support/temp_dir.h"

namespace vyx::testing {
namespace {

namespace fs = std::filesystem;

class GioUrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data/applications");
    fs::create_directories(dir_ / "config");
    const fs::path script = dir_ / "handler.sh";
    // Written to a temporary name and moved, so a reader never sees half of it.
    write_file(script,
               "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.part\" && mv \"$0.part\" \"$0.out\"\n");
    ::chmod(script.c_str(), 0755);
    write_file(dir_ / "data/applications/vyx-test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(dir_ / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=vyx-test-browser.desktop\n");
    // Before GIO reads the application database for the first time in this process.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir_ / "config").c_str(), 1);
  }

  std::optional<std::string> handed_over() {
    const fs::path out = dir_ / "handler.sh.out";
    poll_until([&] { return fs::exists(out); }, kHangDeadline, std::chrono::milliseconds(10));
    if (!fs::exists(out)) return std::nullopt;
    return read_file(out);
  }

  TempDir dir_;
  platform::gtk::MainQueue queue_;  // this thread is the main thread
  platform::gtk::GioUrlOpener opener_{queue_};
};

TEST_F(GioUrlOpenerTest, TheHandlerGetsTheTextAsOneArgumentWithoutAShell) {
  const std::string url = "https://TX.Explorer.example:443/tx/%41b?q=$(touch pwned);`id`&x=1|y#F";
  auto opened = opener_.open_url(url);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(handed_over(), url);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(GioUrlOpenerTest, NoHandlerForTheSchemeFailsWithGiosText) {
  auto opened = opener_.open_url("vyx-no-handler-test:thing");
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(opened.error().empty());
  EXPECT_FALSE(opener_.open_url(std::string("https://a.example/\0b", 20)).ok());
}

}  // namespace
}  // namespace vyx::testing
