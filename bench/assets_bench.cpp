// Asset store: decompressing the largest script, answering the page, a lookup that misses.
#include <benchmark/benchmark.h>

#include "app/config.h"
#include "assets/asset_store.h"
#include "support/fixture_assets.h"

namespace {

using vyx::assets::fixture_assets;

// Goal: under 2 ms for the ~320 KB script.
void BM_GetLargeScript(benchmark::State& state) {
  // Each iteration asks the shared fixture store for the same path, so the cost of the lookup and
  // of producing the bytes is timed per call.
  for (auto _ : state) {
    auto bytes = fixture_assets().get("/assets/app-Lg9xT2.js");
    // The size check proves the lookup hit, and it keeps the throughput figure below honest, since
    // that figure assumes exactly 321840 bytes per iteration.
    if (!bytes || bytes->size() != 321840) state.SkipWithError("large script missing");
    benchmark::DoNotOptimize(bytes);
  }
  // Bytes are iterations times the fixed script size; for example, 1000 iterations report
  // 321,840,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 321840);
}
BENCHMARK(BM_GetLargeScript)->Unit(benchmark::kMicrosecond);

void BM_ServePage(benchmark::State& state) {
  for (auto _ : state) {
    // The path passed in carries a query string, so the timed call includes whatever serve_asset
    // does with it.
    auto served = vyx::assets::serve_asset(fixture_assets(), "/index.html?win=tray",
                                           vyx::kContentSecurityPolicy);
    benchmark::DoNotOptimize(served);
  }
}
BENCHMARK(BM_ServePage)->Unit(benchmark::kMicrosecond);

void BM_GetMiss(benchmark::State& state) {
  for (auto _ : state) {
    // A path the store does not hold. The result still goes through DoNotOptimize so that the miss
    // cannot be dropped.
    auto bytes = fixture_assets().get("/assets/not-in-the-store-1.js");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_GetMiss);

}  // namespace

BENCHMARK_MAIN();
