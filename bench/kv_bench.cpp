// One synchronous kv_get through the dispatcher, from parsed arguments to the JSON answer.
#include <benchmark/benchmark.h>

#include "app/app_state.h"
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

}  // namespace

BENCHMARK_MAIN();
