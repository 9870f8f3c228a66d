// Routing of small stream messages to page events, with a sink that only counts. Goal: at least
// 200,000 messages per second on one core.
#include <benchmark/benchmark.h>

#include <atomic>

#include "stream/ws.h"
#include "support/fake_platform.h"

namespace {

using namespace vyx;

// Its emit only counts, so the benchmark times the routing and not any delivery. The count is
// checked against the expected number of events after the loop.
class CountingPlatform : public testing::FakePlatform {
 public:
  void emit(std::optional<std::string>, std::string, std::string) override {
    count.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<std::uint64_t> count{0};
};

void run(benchmark::State& state, std::string_view message, std::uint64_t events_per_message) {
  CountingPlatform platform;
  Runtime runtime(1, 1);
  App app(platform, runtime, build_app_config());
  // A task that is running: each message takes the signal's lock.
  auto [sender, receiver] = make_stop_signal(runtime.executor());
  for (auto _ : state) {
    route_ws_message(app, message, receiver);
  }
  state.SetItemsProcessed(state.iterations());
  // Every message must yield exactly events_per_message emits. For example, BM_RouteMixed at
  // 10,000 iterations needs 20,000 counted, or the run is marked as an error.
  if (platform.count.load() != events_per_message * state.iterations()) {
    state.SkipWithError("wrong number of events");
  }
}

// One event is expected for a balances array that holds two currencies.
void BM_RouteBalances(benchmark::State& state) {
  run(state,
      R"({"balances":[{"currency":"btc","balance":"0.51230000","locked":"0.00000000"},)"
      R"({"currency":"usdt","balance":"1520.25","locked":"20"}]})",
      1);
}
BENCHMARK(BM_RouteBalances);

void BM_RouteInbox(benchmark::State& state) {
  run(state,
      R"({"private.ID8A7F2C1B.inbox":{"id":90412,"kind":"deposit","currency":"trx",)"
      R"("amount":"125.5","state":"accepted"}})",
      1);
}
BENCHMARK(BM_RouteInbox);

// Two events are expected from this message, which carries both deposit_address and balances.
void BM_RouteMixed(benchmark::State& state) {
  run(state,
      R"({"event":"update","deposit_address":{"currency":"trx","address":"TQ4mP9XyZ8vN3kL2"},)"
      R"("balances":[{"currency":"trx","balance":"10"}],"stream":"private"})",
      2);
}
BENCHMARK(BM_RouteMixed);

// A top-level array must produce no events at all.
void BM_RouteNotAnObject(benchmark::State& state) {
  run(state, R"([{"balances":1}])", 0);
}
BENCHMARK(BM_RouteNotAnObject);

}  // namespace

BENCHMARK_MAIN();
