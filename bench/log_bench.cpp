// Cost of a log call on the calling thread. The day's file is a FIFO that a reader thread
// drains or not, so the same process measures a writer that keeps up and one that is behind
// (its queue full, lines dropped). Standard error goes to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "log/log.h"
#include "log/log_line.h"
#include "support/temp_dir.h"

namespace {

using namespace vyx;

std::atomic<bool> g_drain{true};

struct Setup {
  testing::TempDir dir;
  std::unique_ptr<log::WriterGuard> guard;
  std::thread reader;
  Setup() {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDERR_FILENO);
    const auto fifo =
        dir.path() / ("vyx-wallet-desktop.log." + log::utc_date(std::chrono::system_clock::now()));
    ::mkfifo(fifo.c_str(), 0600);
    const int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    reader = std::thread([rd] {
      char buf[65536];
      for (;;) {
        if (g_drain.load()) {
          if (::read(rd, buf, sizeof buf) <= 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    reader.detach();
    unsetenv("VYX_LOG");
    guard = std::move(log::init_logging(dir.path())).value();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_LogCallThatPasses(benchmark::State& state) {
  setup();
  g_drain = true;
  std::uint64_t i = 0;
  for (auto _ : state) {
    VYX_INFO(log::target::session, "session:changed", log::display("status", "Active"),
             log::flag("device", true), log::unum("n", ++i));
  }
}
BENCHMARK(BM_LogCallThatPasses);

void BM_LogCallWhileTheWriterIsBehind(benchmark::State& state) {
  setup();
  g_drain = false;
  // Fill the pipe and the queue first: from here on lines are dropped.
  for (int k = 0; k < 200'000; ++k) VYX_INFO(log::target::net, "doldur", log::num("k", k));
  for (auto _ : state) {
    VYX_INFO(log::target::session, "session:changed", log::display("status", "Active"),
             log::flag("device", true));
  }
  g_drain = true;
}
BENCHMARK(BM_LogCallWhileTheWriterIsBehind);

void BM_LogCallFilteredOut(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    VYX_DEBUG(log::target::ws, "ws bilinmeyen akış", log::quoted("key", "private.x.inbox"));
  }
}
BENCHMARK(BM_LogCallFilteredOut);

}  // namespace

BENCHMARK_MAIN();
