// One synchronous kv_get through the dispatcher, from parsed arguments to the JSON answer; the
// store's file text for a save, beside the floor of copying the same bytes with no escaping.
#include <benchmark/benchmark.h>

#include "app/app_state.h"
#include "app/kv.h"
#include "ipc/dispatch.h"
#include "shell/commands.h"
#include "support/test_app.h"

namespace {

using namespace vyx;

class TextResponder : public platform::Responder {
 public:
  void resolve(std::string text) override { last = std::move(text); }
  void reject(json value) override { last = to_compact(value); }
  std::string last;
};

void BM_KvGetThroughDispatcher(benchmark::State& state) {
  testing::TestApp t;
  for (int i = 0; i < 50; ++i) {
    t.state().prefs.entries["key" + std::to_string(i)] = std::string(200, 'v');
  }
  t.state().prefs.entries["preferences"] = R"({"_v":3,"theme":"dark","currency":"TRY"})";
  const json args = {{"key", "preferences"}};
  auto responder = std::make_shared<TextResponder>();
  for (auto _ : state) {
    ipc::invoke_handler(command_table(), t.app,
                        platform::Invoke{"kv_get", args, "main", responder});
    benchmark::DoNotOptimize(responder->last.data());
  }
}
BENCHMARK(BM_KvGetThroughDispatcher);

// A store as the pages fill it: short keys, values of page JSON with quotes to escape.
KvMap sample_store(int n) {
  KvMap entries;
  for (int i = 0; i < n; ++i) {
    entries["module.key." + std::to_string(i)] =
        R"({"_v":3,"theme":"dark","currency":"TRY","note":"ğüş \"quoted\"","n":)" +
        std::to_string(i) + "}" + std::string(120, 'v');
  }
  return entries;
}

void BM_SaveText(benchmark::State& state) {
  const KvMap entries = sample_store(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string text = serialize_prefs(entries);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["per_key"] =
      benchmark::Counter(static_cast<double>(state.iterations() * entries.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveText)->Arg(1000);

// What any writer of this text must at least do: copy every byte once into one buffer.
void BM_SaveTextFloor(benchmark::State& state) {
  const KvMap entries = sample_store(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t size = 3;
    for (const auto& [k, v] : entries) size += k.size() + v.size() + 10;
    std::string text;
    text.reserve(size);
    text += '{';
    for (const auto& [k, v] : entries) {
      text += "\n  \"";
      text += k;
      text += "\": \"";
      text += v;
      text += "\",";
    }
    text += "\n}";
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["per_key"] =
      benchmark::Counter(static_cast<double>(state.iterations() * entries.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveTextFloor)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
