#include "platform/gtk/main_queue.h"
#include "support/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace vyx::platform::gtk {
namespace {

using testing::iterate_until;

TEST(MainQueue, RunsPostedWorkOnTheMainThreadInOrder) {
  MainQueue queue;  // this thread is the main thread
  std::vector<int> order;
  std::atomic<bool> off_main{false};
  queue.post([&] { order.push_back(1); });  // before open: held back
  queue.open();
  std::thread other([&] {
    queue.post([&] {
      order.push_back(2);
      off_main = !queue.on_main_thread();
    });
  });
  other.join();
  ASSERT_TRUE(iterate_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(off_main);
}

TEST(MainQueue, CallAnswersOnTheMainThreadAndRunsInPlaceThere) {
  MainQueue queue;
  queue.open();
  EXPECT_EQ(queue.call([] { return 7; }), 7);  // on the main thread: at once

  std::optional<int> answer;
  std::atomic<bool> done{false};
  std::thread other([&] {
    answer = queue.call([&] { return queue.on_main_thread() ? 42 : -1; });
    done = true;
  });
  ASSERT_TRUE(iterate_until([&] { return done.load(); }));
  other.join();
  EXPECT_EQ(answer, 42);
}

TEST(MainQueue, ClosingReleasesWaitersAndRefusesLaterWork) {
  MainQueue queue;
  queue.open();
  std::optional<int> answer = 0;
  std::atomic<bool> done{false};
  std::thread other([&] {
    answer = queue.call([] { return 1; });
    done = true;
  });
  // Close before the main thread ever runs the call: the waiter must not hang.
  while (!g_main_context_pending(nullptr)) g_usleep(1000);
  queue.close();
  other.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_FALSE(queue.post([] {}));
  std::optional<int> later = 0;
  std::thread([&] { later = queue.call([] { return 2; }); }).join();
  EXPECT_EQ(later, std::nullopt);
}

// Counts its deletions and the threads they happened on.
struct Tracked {
  std::atomic<int>* deleted_on_main;
  std::atomic<int>* deleted_elsewhere;
  MainQueue* queue;
  ~Tracked() { ++*(queue->on_main_thread() ? deleted_on_main : deleted_elsewhere); }
};

TEST(OwnedOnMain, TheLastOwnerOffTheMainThreadHandsTheDeleteToIt) {
  MainQueue queue;
  queue.open();
  std::atomic<int> on_main{0}, elsewhere{0};
  auto owned = owned_on_main(queue, new Tracked{&on_main, &elsewhere, &queue});
  // A job holding the object, posted and then run on the main thread, drops it there.
  std::thread([&, held = std::move(owned)]() mutable {
    queue.post([held]() mutable { held.reset(); });
    held.reset();
  }).join();
  ASSERT_TRUE(iterate_until([&] { return on_main.load() == 1; }));

  // Dropped off the main thread: deleted later on it.
  auto second = owned_on_main(queue, new Tracked{&on_main, &elsewhere, &queue});
  std::thread([held = std::move(second)]() mutable { held.reset(); }).join();
  ASSERT_TRUE(iterate_until([&] { return on_main.load() == 2; }));

  EXPECT_EQ(elsewhere.load(), 0);
}

TEST(OwnedOnMain, DeletesHandedOverAroundTheLoopsEndStillHappenOnTheMainThread) {
  std::atomic<int> on_main{0}, elsewhere{0};
  auto queue = std::make_unique<MainQueue>();
  queue->open();
  auto release_elsewhere = [&] {
    auto held = owned_on_main(*queue, new Tracked{&on_main, &elsewhere, queue.get()});
    std::thread([held = std::move(held)]() mutable { held.reset(); }).join();
  };
  // Handed over, and the loop ends before it ran: closing deletes it.
  release_elsewhere();
  queue->close();
  EXPECT_EQ(on_main.load(), 1);

  // Handed over once the loop is gone (a late answer's reply): never deleted off the main
  // thread, and deleted there when the queue goes.
  release_elsewhere();
  release_elsewhere();
  EXPECT_EQ(on_main.load(), 1);
  queue.reset();
  EXPECT_EQ(on_main.load(), 3);
  EXPECT_EQ(elsewhere.load(), 0);
}

}  // namespace
}  // namespace vyx::platform::gtk
