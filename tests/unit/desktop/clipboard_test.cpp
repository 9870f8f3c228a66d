// Copy, paste and the delayed clearing, on the fake clipboard with a timer the test drives.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/clipboard.h"
#include "log/log_testing.h"
#include "runtime/delay_timer.h"
#include "support/clipboard_contract.h"
#include "support/manual_delay_timer.h"
#include "support/poll.h"
#include "support/test_app.h"

namespace vyx {
namespace {

using namespace std::chrono_literals;
using testing::Reply;

// Flattens a reply for assertion messages: not handled, success, a plain string error (argument
// errors, as the delay test shows), or "kind: message".
std::string failure(const std::optional<Reply>& r) {
  if (!r) return "(not handled)";
  if (r->ok) return "(success)";
  if (r->value.is_string()) return r->value.get<std::string>();
  return r->value.value("kind", "") + ": " + r->value.value("message", "");
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Before each test the fixture puts the manual timer into the app's records and notes the app
// handle's use count as the baseline. Each clearing task holds one extra reference, so the count
// above baseline is the number of live tasks.
class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    t.app->records.clipboard_timer = timer;
    baseline = t.app.use_count();
  }
  void TearDown() override { timer->drop_all(); }

  testing::FakeClipboard& clip() { return t.platform.clipboard_fake; }

  std::optional<Reply> copy(json args, std::string_view label = "main") {
    return t.invoke("clipboard_copy", std::move(args), label);
  }
  // A copy with a clearing delay, once its task waits on the timer.
  void copy_clearing(const std::string& text, std::uint64_t seconds) {
    // The waiting count is read first because earlier copies may still wait. The copy counts as
    // started only once exactly one more task waits.
    const std::size_t before = timer->waiting();
    auto r = copy({{"text", text}, {"clearAfterS", seconds}});
    ASSERT_TRUE(r && r->ok) << failure(r);
    ASSERT_TRUE(testing::poll_until([&] { return timer->waiting() == before + 1; }));
  }
  // Moves time on and waits until every task whose time came has ended: a clearing task holds
  // the application handle until then.
  void advance(std::chrono::seconds by) {
    // After the time moves on, the count must fall to baseline plus the tasks still waiting, which
    // means every task that came due has let go of the handle.
    timer->advance(by);
    ASSERT_TRUE(testing::poll_until(
        [&] { return t.app.use_count() == baseline + static_cast<long>(timer->waiting()); }));
  }
  long running_tasks() const { return t.app.use_count() - baseline; }

  testing::TestApp t;
  // The same timer object is shared with the app's records, so the test drives the app's delays.
  std::shared_ptr<testing::ManualDelayTimer> timer = std::make_shared<testing::ManualDelayTimer>();
  long baseline = 0;
};

TEST_F(Clipboard, CopyTakesUpTo4096BytesOfUtf8) {
  struct Case {
    const char* what;
    std::string text;
    bool fits;
  };
  // The limit counts bytes: 2048 "ş" at 2 bytes each is 4096 and fits, while 2049 is 4098 and is
  // refused.
  const Case cases[] = {
      {"empty", "", true},
      {"4096 bytes", std::string(4096, 'a'), true},
      {"4097 bytes", std::string(4097, 'a'), false},
      {"2048 two-byte characters", repeat("ş", 2048), true},
      {"2049 two-byte characters", repeat("ş", 2049), false},
  };
  for (const auto& c : cases) {
    // The clipboard is reset to "before" in each case, so a refused copy can be seen to leave it
    // unchanged.
    clip().copy_elsewhere("before");
    auto r = copy({{"text", c.text}});
    if (c.fits) {
      ASSERT_TRUE(r && r->ok) << c.what << ": " << failure(r);
      EXPECT_EQ(r->text, "null");
      EXPECT_EQ(clip().text(), c.text) << c.what;
    } else {
      EXPECT_EQ(failure(r), "bridge: clipboard: text too long") << c.what;
      EXPECT_EQ(clip().text(), "before") << c.what;
    }
  }
}

TEST_F(Clipboard, FailedWriteAnswersTheFacilityTextAndStartsNoTask) {
  // The facility's text follows the "clipboard:" prefix, and no task starts even though a
  // 60-second delay was asked for.
  clip().fail_writes("display gone");
  EXPECT_EQ(failure(copy({{"text", "addr"}, {"clearAfterS", 60}})),
            "bridge: clipboard: display gone");
  EXPECT_EQ(running_tasks(), 0);
}

TEST_F(Clipboard, NoClearingWithoutADelayAboveZero) {
  // A zero, null or absent delay all mean no clearing, and even a year later the text is still
  // there.
  const json cases[] = {
      {{"text", "addr"}, {"clearAfterS", 0}},
      {{"text", "addr"}, {"clearAfterS", nullptr}},
      {{"text", "addr"}},
  };
  for (const auto& args : cases) {
    auto r = copy(args);
    ASSERT_TRUE(r && r->ok) << args.dump() << ": " << failure(r);
    EXPECT_EQ(running_tasks(), 0) << args.dump();
    advance(std::chrono::hours(24 * 365));
    EXPECT_EQ(clip().text(), "addr") << args.dump();
  }
}

TEST_F(Clipboard, DelayThatIsNoUnsignedNumberIsRefusedBeforeTheBody) {
  // Negative, fractional, string and boolean delays get a plain string error before the body runs,
  // so the clipboard sees no call at all.
  for (const json& bad : {json(-1), json(1.5), json("60"), json(true)}) {
    auto r = copy({{"text", "addr"}, {"clearAfterS", bad}});
    ASSERT_TRUE(r && !r->ok) << bad.dump();
    EXPECT_TRUE(r->value.is_string()) << bad.dump() << ": " << r->value.dump();
    EXPECT_TRUE(clip().calls().empty()) << bad.dump();
  }
}

TEST_F(Clipboard, CopyFromMainAndCompactWindowsOnly) {
  // The compact window may copy; the tray is refused and the clipboard keeps the compact window's
  // text.
  EXPECT_TRUE(copy({{"text", "from compact"}}, "receive-compact")->ok);
  EXPECT_EQ(clip().text(), "from compact");
  EXPECT_EQ(failure(copy({{"text", "from tray"}}, "tray")), "bridge: forbidden window");
  EXPECT_EQ(clip().text(), "from compact");
}

TEST_F(Clipboard, ClearsExactlyWhenTheDelayHasPassed) {
  copy_clearing("addr", 60);
  // At 59 seconds the text and its task remain; the 60th second clears the text and ends the task.
  advance(59s);
  EXPECT_EQ(clip().text(), "addr");
  EXPECT_EQ(running_tasks(), 1);
  advance(1s);
  EXPECT_TRUE(clip().empty());
  EXPECT_EQ(running_tasks(), 0);
}

TEST_F(Clipboard, WhatTheUserCopiedMeanwhileSurvives) {
  // At its deadline the task reads the clipboard and clears only if it still holds the copied
  // text. Here it reads "B", so there is a read but no clear.
  copy_clearing("A", 60);
  advance(30s);
  clip().copy_elsewhere("B");
  advance(30s);
  EXPECT_EQ(clip().text(), "B");
  EXPECT_EQ(clip().calls(), (std::vector<std::string>{"write", "read"}));
}

TEST_F(Clipboard, EachCopyHasItsOwnTask) {
  // B's copy at 10 seconds gets its own deadline at 70. A's task at 60 finds B and leaves it, and
  // B's task at 70 clears it.
  copy_clearing("A", 60);
  advance(10s);
  copy_clearing("B", 60);
  advance(50s);  // A's task finds B
  EXPECT_EQ(clip().text(), "B");
  advance(10s);  // B's task
  EXPECT_TRUE(clip().empty());
}

TEST_F(Clipboard, SameTextTwiceIsClearedByTheFirstTask) {
  // The second copy at 50 seconds is the same text. The first task at 60 finds "A" and clears it.
  // The second task at 110 reads an empty clipboard and does not clear again.
  copy_clearing("A", 60);
  advance(50s);
  copy_clearing("A", 60);
  advance(10s);
  EXPECT_TRUE(clip().empty());
  advance(50s);  // the second task finds nothing to compare
  EXPECT_EQ(clip().calls(), (std::vector<std::string>{"write", "write", "read", "clear", "read"}));
  EXPECT_EQ(running_tasks(), 0);
}

TEST_F(Clipboard, ClearingFailureIsOnlyLogged) {
  // A failed clear produces exactly one WARN line carrying the facility's error text.
  log::CaptureLogs logs;
  clip().fail_clears("owner vanished");
  copy_clearing("A", 5);
  advance(5s);
  EXPECT_EQ(logs.entries(),
            (std::vector<std::string>{" WARN vyx_wallet_desktop_lib::clipboard: pano temizlenemedi "
                                      "error=owner vanished"}));
}

TEST_F(Clipboard, UnreadableClipboardIsLeftAloneSilently) {
  log::CaptureLogs logs;
  copy_clearing("A", 5);
  // Reads fail from here on, so at the deadline the task leaves "A" in place, clears nothing and
  // logs nothing.
  clip().fail_reads("busy");
  advance(5s);
  EXPECT_EQ(clip().text(), "A");
  EXPECT_EQ(clip().calls(), (std::vector<std::string>{"write", "read"}));
  EXPECT_TRUE(logs.entries().empty());
}

TEST_F(Clipboard, ReadAnswersTheTrimmedTextOrNull) {
  struct Case {
    const char* what;
    std::optional<std::string> on_clipboard;  // none: an image
    std::optional<std::string> answer;        // none: null
  };
  const std::string full = std::string(4096, 'x');
  // Leading and trailing white space is trimmed, Unicode spaces and U+2029 included, while inner
  // spaces and tabs stay. White space only, empty text or an image answer null. The 4096-byte
  // limit applies after trimming, so 4097 bytes answer null.
  const Case cases[] = {
      {"address in spaces and a line break", "  TXYZ123 \n", "TXYZ123"},
      {"Unicode white space", "\u00a0\u3000TXYZ123\u2029", "TXYZ123"},
      {"inner white space stays", " a b\tc ", "a b\tc"},
      {"white space only", " \t\r\n ", std::nullopt},
      {"empty", "", std::nullopt},
      {"an image", std::nullopt, std::nullopt},
      {"4096 bytes after trimming", "  " + full + "\n", full},
      {"4097 bytes after trimming", " " + full + "y ", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.on_clipboard) {
      clip().copy_elsewhere(*c.on_clipboard);
    } else {
      clip().copy_image_elsewhere();
    }
    auto r = t.invoke("clipboard_read");
    ASSERT_TRUE(r && r->ok) << c.what << ": " << failure(r);
    // The expected answer is compared as JSON text, so a string arrives quoted.
    EXPECT_EQ(r->text, c.answer ? json(*c.answer).dump() : "null") << c.what;
  }
}

TEST_F(Clipboard, ReadFailureAnswersNullAndOtherWindowsAreRefused) {
  clip().copy_elsewhere("addr");
  clip().fail_reads("busy");
  // A failed read is not an error: the reply succeeds with null.
  auto r = t.invoke("clipboard_read");
  ASSERT_TRUE(r && r->ok);
  EXPECT_EQ(r->text, "null");
  clip().fail_reads(std::nullopt);
  // Unlike copy, reading refuses the compact window as well as the tray.
  for (const char* label : {"receive-compact", "tray"}) {
    EXPECT_EQ(failure(t.invoke("clipboard_read", json::object(), label)),
              "bridge: forbidden window")
        << label;
  }
}

// Adapts the fake clipboard to the shape the typed ClipboardContract suite takes: an unavailable()
// that answers no value, the clipboard, and ways to copy from elsewhere.
class FakeClipboardKind {
 public:
  std::optional<std::string> unavailable() { return std::nullopt; }
  platform::Clipboard& clipboard() { return fake_; }
  void copy_elsewhere(const std::string& text) { fake_.copy_elsewhere(text); }
  void copy_image_elsewhere() { fake_.copy_image_elsewhere(); }

 private:
  testing::FakeClipboard fake_;
};

}  // namespace

namespace testing {
// Runs the shared clipboard contract tests against the fake.
INSTANTIATE_TYPED_TEST_SUITE_P(FakeClipboard, ClipboardContract,
                               ::testing::Types<FakeClipboardKind>);
}

namespace {

// The steady timer on an io_context that only this test runs.
TEST(SteadyDelayTimer, ZeroIsDueAtOnceAndAnUncountableDelayNeverComes) {
  // Polls the io_context until the zero wait is done, at most 100 rounds, then once more. Both
  // large delays exceed what a signed 64-bit count of nanoseconds holds (about 9.2e9 seconds), so
  // neither may complete.
  asio::io_context io;
  SteadyDelayTimer timer;
  bool zero_done = false, huge_done = false;
  // The handlers ignore any exception and only record that the wait completed.
  asio::co_spawn(io, timer.wait(0), [&](std::exception_ptr) { zero_done = true; });
  asio::co_spawn(io, timer.wait(UINT64_MAX), [&](std::exception_ptr) { huge_done = true; });
  asio::co_spawn(io, timer.wait(UINT64_MAX / 1'000'000'000),
                 [&](std::exception_ptr) { huge_done = true; });
  for (int i = 0; i < 100 && !zero_done; ++i) io.poll();
  io.poll();
  EXPECT_TRUE(zero_done);
  EXPECT_FALSE(huge_done);  // a wrapped deadline would lie in the past
}

}  // namespace
}  // namespace vyx
