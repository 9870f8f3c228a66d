#include "platform/gtk/single_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/poll.h"
#include "support/temp_dir.h"

namespace vyx::platform::gtk {
namespace {

TEST(Handover, RoundTripsArgumentsAndFolder) {
  const Handover cases[] = {
      {{"/usr/bin/vyx-wallet-desktop"}, "/home/u"},
      {{"/p", "vyxwallet://receive?x=1", "", std::string("a\0b\xff", 4)}, ""},
  };
  for (const auto& h : cases) EXPECT_EQ(decode_handover(encode_handover(h)), h);
}

TEST(Handover, RefusesBytesThatAreNotOneWholeMessage) {
  const std::string good = encode_handover({{"/p", "x"}, "/cwd"});
  const std::string bad[] = {
      "",
      "VYXH",
      "XXXX" + good.substr(4),
      good.substr(0, good.size() - 1),              // cut short
      good + "!",                                   // trailing bytes
      std::string("VYXH\0\0\0\0", 8),               // no folder
      std::string("VYXH\x01\0\0\0\xff\0\0\0", 12),  // a length past the end
  };
  for (const auto& bytes : bad) EXPECT_FALSE(decode_handover(bytes)) << bytes.size();
}

// Collects the hand-overs the server thread passes on.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Handover> got;

  std::function<void(Handover)> sink() {
    return [this](Handover h) {
      std::lock_guard lock(mu);
      got.push_back(std::move(h));
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, testing::kHangDeadline, [&] { return got.size() >= n; });
  }
};

TEST(InstanceClaim, LaterLaunchesHandOverToTheHolder) {
  testing::TempDir dir;
  Inbox inbox;
  auto first = InstanceClaim::claim(dir.path(), "app", {{"/p"}, "/a"}, inbox.sink());
  ASSERT_TRUE(first) << first.error();
  ASSERT_FALSE(first->handed_over());

  // The lock is per open file, so a second claim from this process counts as another launch.
  const Handover later{{"/p", "vyxwallet://x"}, "/b"};
  auto second = InstanceClaim::claim(dir.path(), "app", later, nullptr);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->handed_over());
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got.front(), later);

  // Once the holder is gone the next launch takes over, despite the old socket file.
  first->server.reset();
  Inbox next_inbox;
  auto third = InstanceClaim::claim(dir.path(), "app", {{"/p"}, "/c"}, next_inbox.sink());
  ASSERT_TRUE(third) << third.error();
  EXPECT_FALSE(third->handed_over());
  auto fourth = InstanceClaim::claim(dir.path(), "app", {{"/p", "4"}, "/d"}, nullptr);
  ASSERT_TRUE(fourth);
  EXPECT_TRUE(fourth->handed_over());
  ASSERT_TRUE(next_inbox.wait_for(1));
  EXPECT_EQ(next_inbox.got.front().cwd, "/d");
}

TEST(InstanceClaim, ASocketPathTooLongIsAnError) {
  testing::TempDir dir;
  auto claim =
      InstanceClaim::claim(dir.path() / std::string(120, 'd'), "app", {{"/p"}, "/"}, nullptr);
  EXPECT_FALSE(claim);
}

}  // namespace
}  // namespace vyx::platform::gtk
