// The request path against its floor, at 1, 10, 50, 100 and 500 requests in flight: small GETs
// through send_api_request, and the same GETs made with curl's multi interface directly on one
// thread with reused handles (bench/curl_floor.h). Both talk to one loopback server in the same
// run and take turns round by round, so a load that comes and goes on the machine hits both.
//
// Per load, the counters are:
//   time_ratio      our time / the floor's, the median over the rounds (each round pairs one run
//                   of each); time_ratio_min / time_ratio_max their range
//   ours_rps, curl_rps              requests per second (median round)
//   ours_p50_ms ... curl_p99_ms     the latency of single requests over all rounds
//   p99_ratio       ours_p99_ms / curl_p99_ms
//   ours_conns, curl_conns          connections the server accepted while each side ran
// The goal: time_ratio at most 1.2 and p99_ratio at most 1.5 at every load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "app/config.h"
#include "curl_floor.h"
#include "loopback_server.h"
#include "support/net_harness.h"

namespace {

using namespace vyx;
using bench::RoundResult;
using Clock = std::chrono::steady_clock;

constexpr const char* kPath = "/peatio/account/balances";
constexpr int kRounds = 20;  // even: each side goes first in half of them

bench::LoopbackServer& server() {
  static bench::LoopbackServer s;
  return s;
}

int requests_at(int in_flight) {
  return in_flight >= 100 ? 3000 : 1000;
}

struct SenderResult {
  std::vector<double> latencies_ms;
  int ok = 0;
};

// One of the coroutines in flight: its share of the requests, one after the other.
Task<SenderResult> sender(std::shared_ptr<NetState> net, int count) {
  const ApiCallRequest req = testing::api_request("GET", kPath);
  SenderResult r;
  r.latencies_ms.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    auto reply = co_await send_api_request(net, req);
    r.latencies_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    r.ok += (reply && reply->status == 200) ? 1 : 0;
  }
  co_return r;
}

RoundResult run_ours(Runtime& runtime, const std::shared_ptr<NetState>& net, int in_flight,
                     int requests) {
  std::vector<std::promise<SenderResult>> promises(static_cast<std::size_t>(in_flight));
  std::vector<std::future<SenderResult>> done;
  const auto start = Clock::now();
  for (int i = 0; i < in_flight; ++i) {
    auto& p = promises[static_cast<std::size_t>(i)];
    done.push_back(p.get_future());
    const int share = requests / in_flight + (i < requests % in_flight ? 1 : 0);
    asio::co_spawn(runtime.executor(), testing::deliver_to(sender(net, share), p), asio::detached);
  }
  RoundResult r;
  r.latencies_ms.reserve(static_cast<std::size_t>(requests));
  for (auto& f : done) {
    SenderResult s = f.get();
    r.ok += s.ok;
    r.latencies_ms.insert(r.latencies_ms.end(), s.latencies_ms.begin(), s.latencies_ms.end());
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

double median(std::vector<double> v) {
  return bench::quantile(std::move(v), 0.5);
}

void BM_RequestPath(benchmark::State& state) {
  const int in_flight = static_cast<int>(state.range(0));
  const int requests = requests_at(in_flight);
  Runtime runtime;  // as many workers as the program has
  auto net = testing::make_test_net(server().origin() + "/api/v2");
  bench::CurlFloor floor(server().origin() + "/api/v2" + kPath, std::string(kUserAgent), in_flight);
  // Both open their connections before anything is timed.
  run_ours(runtime, net, in_flight, requests);
  floor.run(requests);

  std::vector<double> ours_s, floor_s, ratios, ours_lat, floor_lat;
  std::uint64_t ours_conns = 0, floor_conns = 0;
  bool ours_first = true;
  for (auto _ : state) {
    RoundResult ours, raw;
    auto timed_ours = [&] {
      const auto before = server().accepted();
      ours = run_ours(runtime, net, in_flight, requests);
      ours_conns += server().accepted() - before;
    };
    auto timed_floor = [&] {
      const auto before = server().accepted();
      raw = floor.run(requests);
      floor_conns += server().accepted() - before;
    };
    if (ours_first) {
      timed_ours();
      timed_floor();
    } else {
      timed_floor();
      timed_ours();
    }
    ours_first = !ours_first;
    if (ours.ok != requests || raw.ok != requests) {
      state.SkipWithError("a request failed");
      break;
    }
    state.SetIterationTime(ours.seconds);
    ours_s.push_back(ours.seconds);
    floor_s.push_back(raw.seconds);
    ratios.push_back(ours.seconds / raw.seconds);
    ours_lat.insert(ours_lat.end(), ours.latencies_ms.begin(), ours.latencies_ms.end());
    floor_lat.insert(floor_lat.end(), raw.latencies_ms.begin(), raw.latencies_ms.end());
  }
  if (ratios.empty()) return;
  const double ours_p99 = bench::quantile(ours_lat, 0.99);
  const double floor_p99 = bench::quantile(floor_lat, 0.99);
  state.counters["time_ratio"] = median(ratios);
  state.counters["time_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["time_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ours_rps"] = requests / median(ours_s);
  state.counters["curl_rps"] = requests / median(floor_s);
  state.counters["ours_p50_ms"] = bench::quantile(ours_lat, 0.5);
  state.counters["curl_p50_ms"] = bench::quantile(floor_lat, 0.5);
  state.counters["ours_p99_ms"] = ours_p99;
  state.counters["curl_p99_ms"] = floor_p99;
  state.counters["p99_ratio"] = ours_p99 / floor_p99;
  state.counters["ours_conns"] = static_cast<double>(ours_conns);
  state.counters["curl_conns"] = static_cast<double>(floor_conns);
  state.SetItemsProcessed(static_cast<std::int64_t>(ratios.size()) * requests);
}
BENCHMARK(BM_RequestPath)
    ->ArgName("in_flight")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
