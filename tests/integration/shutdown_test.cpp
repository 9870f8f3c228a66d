// The way out with requests under way: the HTTP engines stop, those of replaced clients too,
// and the runtime after them. Every coroutine waiting on a transfer is dropped unanswered, and
// nothing is left holding the HTTP layer; a client made after the stop sends nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "ipc/dispatch.h"
#include "net/mod.h"
#include "shell/commands.h"
#include "shell/lib.h"
#include "support/fake_exchange.h"
#include "support/net_harness.h"
#include "support/poll.h"
#include "support/test_app.h"

namespace vyx::testing {
namespace {

constexpr std::string_view kSlowPath = "/peatio/public/withdraw_limits";
constexpr std::string_view kQuickPath = "/peatio/public/currencies";
constexpr std::size_t kPerClient = 20;

FakeAnswer never_answered() {
  FakeAnswer a;
  a.hang = true;
  return a;
}

bool exchange_received(const FakeExchange& fake, std::size_t n) {
  return poll_until([&] {
    std::size_t slow = 0;
    for (const auto& r : fake.requests()) slow += r.path.ends_with(kSlowPath) ? 1 : 0;
    return slow >= n;
  });
}

TEST(ShutDown, DropsEveryRequestUnderWayOnTheCurrentAndReplacedClients) {
  FakeExchange fake;
  fake.script("GET", kSlowPath, never_answered());
  TestApp t(fake.api_base());
  std::vector<std::shared_ptr<RecordingResponder>> responders;
  auto call_api = [&] {
    auto responder = std::make_shared<RecordingResponder>();
    json args = {{"req", {{"method", "GET"}, {"path", kSlowPath}}}};
    platform::Invoke invoke{"api_call", std::move(args), "main", responder};
    ASSERT_TRUE(ipc::invoke_handler(command_table(), t.app, std::move(invoke)));
    responders.push_back(std::move(responder));
  };
  for (std::size_t i = 0; i < kPerClient; ++i) call_api();
  ASSERT_TRUE(exchange_received(fake, kPerClient));
  reset_client(*t.session().net);  // these stay on the old client
  for (std::size_t i = 0; i < kPerClient; ++i) call_api();
  ASSERT_TRUE(exchange_received(fake, 2 * kPerClient));

  shut_down(*t.app);

  for (const auto& responder : responders) {
    EXPECT_EQ(responder->answers(), 0);
    EXPECT_EQ(responder.use_count(), 1);  // its command's coroutine is gone
  }
  // No coroutine, client or engine holds the HTTP layer any more.
  EXPECT_EQ(t.session().net.use_count(), 1);
}

Task<void> send_once(std::shared_ptr<NetState> net, std::shared_ptr<std::atomic<bool>> answered) {
  (void)co_await send_api_request(net, api_request("GET", std::string(kQuickPath)));
  *answered = true;
}

TEST(ShutDown, ClientsStoppedOrMadeAfterTheStopSendNothing) {
  FakeExchange fake;
  fake.script("GET", kQuickPath, FakeAnswer::json(200, "[]"));
  Runtime runtime(2, 2);
  auto net = make_test_net(fake.api_base());
  net->engines->stop_all();
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "a client made after the stop" : "the client that was stopped");
    if (replaced) reset_client(*net);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    runtime.spawn(send_once(net, answered));
    // Dropped by a worker of its own runtime, which goes on running.
    EXPECT_TRUE(poll_until([&] { return answered.use_count() == 1; }));
    EXPECT_FALSE(*answered);
  }
  EXPECT_TRUE(fake.requests().empty());
  runtime.shutdown();
}

}  // namespace
}  // namespace vyx::testing
